#pragma once

#include <QPointer>
#include <memory>

#include "Controllers/SuperViewController.h"
#include "Services/MergeSheetProtocol.h"

class KTButton;
class LinearProgressBar;
class MergeProcessService;
class QLabel;

// The progress sheet of a merge of several converted files: a heading, a bar, a state line and the cancel
// button that the merge service switches between its ready and its cancelling look.
class ConvertingMergeViewController : public SuperViewController, public MergeSheetProtocol {
  Q_OBJECT

 public:
  explicit ConvertingMergeViewController(QWidget* parent = nullptr);

  QPointer<QLabel> mergeTitle;
  QPointer<LinearProgressBar> linearProgressBar;
  QPointer<QLabel> mergeStateLabel;
  QPointer<KTButton> cancelButton;
  std::shared_ptr<MergeProcessService> mergeService;

  void languageDidChange() override;
  virtual void setupAppearance();
  // true: "cancel_title", enabled; false: "canceling_label", disabled.
  void setCancelEnabled(bool enabled) override;
  // Closes the window the sheet is shown in, if it is one of its own.
  void dismiss() override;
  void cancelAction();

 protected:
  void viewWillAppear() override;
};
