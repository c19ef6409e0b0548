#pragma once

#include <QVariantMap>

#include "Controllers/SuperViewController.h"

class KTButton;
class LoadingIndicator;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The feedback form: an e-mail address, a message and, when ticked, the log file, posted as multipart form
// data to the address in the setting "feedback_local_link". The texts stay while the window is minimised
// and are emptied when it closes.
class FeedbackViewController : public SuperViewController {
  Q_OBJECT

 public:
  explicit FeedbackViewController(QWidget* parent = nullptr);

  void languageDidChange() override;

  virtual void setupLanguage();
  virtual void setupAppearance();
  // true: the spinner turns in place of the submit button; false: the button is back.
  virtual void showLoading(bool loading);
  virtual void submitAction();

  // Lower-case letters, digits, "_", "." and "-", one "@", a host, and a top-level part of 2 to 6 letters.
  // Upper case is refused.
  static bool isValidEmail(const QString& email);

  // What the screen does with the reply of the upload (main thread).
  void handleReply(const QVariantMap& reply);

  QWidget* topView = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* thanksLabel = nullptr;
  QLabel* emailLabel = nullptr;
  QWidget* emailTextFieldView = nullptr;
  QLineEdit* emailTextField = nullptr;
  QLabel* contentLabel = nullptr;
  QWidget* contentTextFieldView = nullptr;
  QPlainTextEdit* contentTextField = nullptr;
  QCheckBox* attachFileButton = nullptr;
  KTButton* submitButton = nullptr;
  QWidget* loadingView = nullptr;
  LoadingIndicator* loadingIndicator = nullptr;

  // The log file, as the logger named it when the screen was made.
  QString attachFile;

 protected:
  void viewWillAppear() override;
  void viewDidDisappear() override;

 private:
  void showInputAlert(const QString& text);
  void showUploadErrorAlert(const char* textKey = "feedback_upload_error");
};
