#pragma once

// Qt's own words (the file dialogs' labels and buttons, their columns, context menus) in the interface
// language: Qt's translations for it, installed at launch and again whenever the user picks another
// language, so that every dialog of a run says them in that language from the first one on. Main thread
// only.
namespace QtTranslations {

// Installs Qt's translations for SwitchLanguageUtil::currentLanguage(), when the system has them, in place
// of those of the language before; English takes them away. Nothing when that language is already in
// force. Open windows hear the change before this returns.
void follow();

}  // namespace QtTranslations
