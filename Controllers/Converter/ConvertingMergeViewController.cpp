/*
 * Shows merge progress as a fixed 420 by 190 sheet: a heading, a 6-pixel bar, a state line and a
 * centred button. The constructor builds the layout once and connects the button to cancelAction.
 * setupAppearance restyles everything on each appearance and language change. setCancelEnabled and
 * dismiss override MergeSheetProtocol, so the merge service drives them. cancelAction forwards the
 * click to mergeService when one has been set; with none, the click does nothing.
 */
#include "Controllers/Converter/ConvertingMergeViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "Services/MergeProcessService.h"
#include "Services/Support/SwitchLanguageUtil.h"

ConvertingMergeViewController::ConvertingMergeViewController(QWidget* parent) : SuperViewController(parent) {
  setFixedSize(420, 190);
  mergeTitle = new QLabel(this);
  mergeTitle->setTextFormat(Qt::PlainText);
  linearProgressBar = new LinearProgressBar(this);
  linearProgressBar->setFixedHeight(6);
  mergeStateLabel = new QLabel(this);
  mergeStateLabel->setTextFormat(Qt::PlainText);
  cancelButton = new KTButton(this);
  // Fixed size, so the button keeps 120 by 32 whatever its text, including the longer cancelling
  // label.
  cancelButton->setFixedSize(120, 32);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 22, 30, 22);
  layout->setSpacing(14);
  layout->addWidget(mergeTitle);
  layout->addWidget(linearProgressBar);
  layout->addWidget(mergeStateLabel);
  // Centred in the 360-pixel content width (420 minus two 30-pixel margins) rather than stretched
  // across it.
  layout->addWidget(cancelButton, 0, Qt::AlignHCenter);
  connect(cancelButton, &QPushButton::clicked, this, &ConvertingMergeViewController::cancelAction);
}

void ConvertingMergeViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupAppearance();
}

void ConvertingMergeViewController::languageDidChange() {
  setupAppearance();
}

void ConvertingMergeViewController::setupAppearance() {
  setBackground(this, getColor("BackgroundColor#3"), 0);
  mergeTitle->setText(SwitchLanguageUtil::localizedString("merging_label"));
  setAttributedString(mergeTitle, getColor("TextColor#1"), getFont("Font#16"), 0, OrnTextAlignment::center);
  mergeStateLabel->setText(SwitchLanguageUtil::localizedString("preparing_label") + QStringLiteral(" ..."));
  setAttributedString(mergeStateLabel, getColor("TextColor#1"), getFont("Font#16"), 0,
                      OrnTextAlignment::center);
  // The button's radius and look are set again on every restyle; focus is turned off so keyboard
  // focus never lands on it.
  cancelButton->setup(5);
  cancelButton->setFocusPolicy(Qt::NoFocus);
  // Each appearance or language change resets the button to "ok_title", enabled. It shows
  // "cancel_title" or "canceling_label" only after setCancelEnabled is called.
  cancelButton->setText(SwitchLanguageUtil::localizedString("ok_title"));
  setAttributedTitle(cancelButton, getColor("TextColor#1"), getFont("Font#16"), OrnTextAlignment::center);
  // The track stays a fixed dark grey in every theme; only the fill colour comes from the colour
  // set.
  linearProgressBar->setBackgroundProgressBarColor(QColor(Qt::darkGray));
  linearProgressBar->setProgressBarColor(getColor("TextColor#4"));
  linearProgressBar->awakeFromNib();
}

void ConvertingMergeViewController::setCancelEnabled(bool enabled) {
  // The text changes before the enabled state, and the title is styled again after each setText,
  // as in setupAppearance.
  cancelButton->setText(enabled ? SwitchLanguageUtil::localizedString("cancel_title")
                                : SwitchLanguageUtil::localizedString("canceling_label"));
  setAttributedTitle(cancelButton, getColor("TextColor#1"), getFont("Font#16"), OrnTextAlignment::center);
  cancelButton->setEnabled(enabled);
}

void ConvertingMergeViewController::dismiss() {
  // window() is the top-level widget holding the sheet. When the sheet sits inside another window,
  // that whole window closes; when the sheet is top-level itself, window() is this, so it closes
  // alone.
  QWidget* shownIn = window();
  if (shownIn && shownIn != this) {
    shownIn->close();
  } else {
    close();
  }
}

void ConvertingMergeViewController::cancelAction() {
  // mergeService is assigned from outside. The shared pointer keeps the service alive for as long
  // as the sheet holds it.
  if (mergeService) {
    mergeService->cancelMerge();
  }
}
