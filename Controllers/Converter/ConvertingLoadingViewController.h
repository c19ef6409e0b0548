#pragma once

#include <QPointer>

#include "Controllers/SuperViewController.h"

class IndetermineLinearProgressBar;
class QLabel;

// The sheet the converting screen shows while it reads the files just added: "Analyzing ..." over an
// endlessly sliding bar.
class ConvertingLoadingViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit ConvertingLoadingViewController(QWidget* parent = nullptr);

  QPointer<QLabel> progressLabel;
  QPointer<IndetermineLinearProgressBar> loadingView;

  void languageDidChange() override;
  virtual void setupUI();

 protected:
  void viewWillAppear() override;
};
