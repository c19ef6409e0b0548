/*
 * Shows a fixed-size "analyzing" sheet: a plain-text label above a 6-pixel indeterminate bar. The
 * constructor builds and lays out the widgets once. setupUI repaints the background, sets and
 * styles the label, and sets up and starts the bar. It runs on every appearance (after the base
 * class's viewWillAppear) and on every language change, so the text always follows the current
 * language.
 */
#include "Controllers/Converter/ConvertingLoadingViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Components/IndetermineLinearProgressBar.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "Services/Support/SwitchLanguageUtil.h"

ConvertingLoadingViewController::ConvertingLoadingViewController(QWidget* parent)
    : SuperViewController(parent) {
  // With the 30-pixel side margins, the label and bar get 300 of the 360 pixels; the 18-pixel
  // spacing separates them vertically.
  setFixedSize(360, 120);
  progressLabel = new QLabel(this);
  progressLabel->setTextFormat(Qt::PlainText);
  loadingView = new IndetermineLinearProgressBar(this);
  loadingView->setFixedHeight(6);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 24, 30, 30);
  layout->setSpacing(18);
  layout->addWidget(progressLabel);
  layout->addWidget(loadingView);
}

void ConvertingLoadingViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupUI();
}

void ConvertingLoadingViewController::languageDidChange() {
  setupUI();
}

void ConvertingLoadingViewController::setupUI() {
  setBackground(this, getColor("BackgroundColor#3"), 0);
  // Set here rather than in the constructor, so a language switch relabels the sheet.
  progressLabel->setText(SwitchLanguageUtil::localizedString("analyzing_title") + QStringLiteral(" ..."));
  setAttributedString(progressLabel, getColor("TextColor#1"), getFont("Font#16"), 0,
                      OrnTextAlignment::center);
  // Runs on each appearance and language change, so the bar is set up and started again each time.
  loadingView->awakeFromNib();
  loadingView->startAnimation();
}
