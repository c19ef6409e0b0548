/*
 * Shows the feedback form: an email field, a multi-line message field, a check box to attach the
 * log file, and a submit button that swaps with a spinner while sending. submitAction checks the
 * inputs in a fixed order, then hands the email, the message and, when ticked, the log path to
 * FeedbackForm::send. The reply comes back through a QPointer-guarded callback to handleReply,
 * which hides the spinner and tells the user the outcome. Texts and looks are re-applied at every
 * appearance and language change, and both fields are cleared when the screen disappears.
 */
#include "Controllers/Others/FeedbackViewController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <iostream>

#include "Components/KTButton.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Controllers/ProductGroup.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/Dispatch.h"
#include "Services/EventTrackService.h"
#include "Services/LogAt.h"
#include "Services/Support/FeedbackForm.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/NetworkUtil.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// A frame that carries its field: the frame is painted, the field inside is transparent.
QWidget* fieldFrame(QWidget* field, QWidget* parent) {
  auto* frame = new QWidget(parent);
  // Re-parenting puts the field under the frame, so the frame owns it and deletes it. The caller
  // therefore creates the field without a parent.
  field->setParent(frame);
  auto* layout = new QHBoxLayout(frame);
  // 10- and 6-pixel insets keep the text off the edge of the painted, rounded frame.
  layout->setContentsMargins(10, 6, 10, 6);
  layout->addWidget(field);
  return frame;
}

void makeTransparent(QWidget* field) {
  QPalette palette = field->palette();
  // Base is the colour an edit fills its text area with. Making it transparent lets the frame's
  // painted background show through.
  palette.setColor(QPalette::Base, Qt::transparent);
  field->setPalette(palette);
  field->setAutoFillBackground(false);
}

}  // namespace

FeedbackViewController::FeedbackViewController(QWidget* parent) : SuperViewController(parent) {
  // The log path is taken once, at construction, and is what the check box attaches later.
  attachFile = LogServiceConfigure::shared().logPath;

  topView = new QWidget(this);
  topView->setFixedHeight(44);
  titleLabel = makePlainLabel(topView);
  auto* topLayout = new QHBoxLayout(topView);
  topLayout->addWidget(titleLabel);

  auto* body = new QWidget(this);
  thanksLabel = makePlainLabel(body);
  thanksLabel->setWordWrap(true);
  emailLabel = makePlainLabel(body);
  // Made without a parent, because fieldFrame then puts it into its frame.
  emailTextField = new QLineEdit;
  emailTextField->setFrame(false);
  emailTextFieldView = fieldFrame(emailTextField, body);
  emailTextFieldView->setFixedHeight(36);
  contentLabel = makePlainLabel(body);
  contentTextField = new QPlainTextEdit;
  contentTextField->setFrameShape(QFrame::NoFrame);
  // Tab moves the focus on instead of typing a tab character into the message.
  contentTextField->setTabChangesFocus(true);
  contentTextFieldView = fieldFrame(contentTextField, body);
  attachFileButton = new QCheckBox(body);
  attachFileButton->setFocusPolicy(Qt::NoFocus);

  submitButton = new KTButton(body);
  submitButton->setFixedSize(160, 36);
  submitButton->setFocusPolicy(Qt::NoFocus);
  // The loading view has the same size as the submit button and sits in the same row. showLoading
  // shows exactly one of the two, so the row never shifts.
  loadingView = new QWidget(body);
  loadingView->setFixedSize(160, 36);
  loadingIndicator = new LoadingIndicator(loadingView);
  auto* loadingLayout = new QHBoxLayout(loadingView);
  loadingLayout->addWidget(loadingIndicator, 0, Qt::AlignCenter);
  auto* actions = new QHBoxLayout;
  actions->addStretch();
  actions->addWidget(submitButton);
  actions->addWidget(loadingView);
  actions->addStretch();

  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(28, 20, 28, 20);
  bodyLayout->setSpacing(8);
  bodyLayout->addWidget(thanksLabel);
  bodyLayout->addSpacing(8);
  bodyLayout->addWidget(emailLabel);
  bodyLayout->addWidget(emailTextFieldView);
  bodyLayout->addSpacing(8);
  bodyLayout->addWidget(contentLabel);
  // Stretch 1 lets the message field grow with the window while the other rows keep their height.
  bodyLayout->addWidget(contentTextFieldView, 1);
  bodyLayout->addWidget(attachFileButton);
  bodyLayout->addSpacing(8);
  bodyLayout->addLayout(actions);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(topView);
  layout->addWidget(body, 1);

  // The action is also set with the look; a connection made here would double it.
  setAction(submitButton, this, &FeedbackViewController::submitAction);
  // The screen starts with the button visible and the spinner stopped.
  showLoading(false);
}

void FeedbackViewController::viewWillAppear() {
  SuperViewController::viewWillAppear();
  setupLanguage();
  setupAppearance();
}

void FeedbackViewController::languageDidChange() {
  setupLanguage();
  setupAppearance();
}

void FeedbackViewController::viewDidDisappear() {
  SuperViewController::viewDidDisappear();
  // A reopened form therefore starts empty. The attach check box is not reset and keeps its state.
  emailTextField->clear();
  contentTextField->clear();
  EventTrackService::logCustomEvent(QStringLiteral("CloseFeedBack"));
}

void FeedbackViewController::setupLanguage() {
  titleLabel->setText(SwitchLanguageUtil::localizedString("feedback_title"));
  thanksLabel->setText(SwitchLanguageUtil::localizedString("feedback_desc_title"));
  emailLabel->setText(SwitchLanguageUtil::localizedString("feedback_email_title"));
  contentLabel->setText(SwitchLanguageUtil::localizedString("feedback_content_title"));
  emailTextField->setPlaceholderText(SwitchLanguageUtil::localizedString("feedback_email_placeholder"));
  contentTextField->setPlaceholderText(SwitchLanguageUtil::localizedString("feedback_content_placeholder"));
  attachFileButton->setText(SwitchLanguageUtil::localizedString("feedback_attach_title"));
  submitButton->setText(SwitchLanguageUtil::localizedString("submit_title"));
  // The window title is set only when the screen is embedded in another top-level window.
  if (window() != this) window()->setWindowTitle(SwitchLanguageUtil::localizedString("feedback_title"));
}

void FeedbackViewController::setupAppearance() {
  applyScreenBackground(this, topView);

  OrnUITool::setTextAttribute(titleLabel, SwitchLanguageUtil::localizedString("feedback_title"),
                              UIKey("TextColor#1"), UIKey("Font#16"), OrnTextAlignment::center);
  OrnUITool::setTextAttribute(thanksLabel, SwitchLanguageUtil::localizedString("feedback_desc_title"),
                              UIKey("TextColor#1"), UIKey("Font#16"), OrnTextAlignment::left);
  OrnUITool::setTextAttribute(emailLabel, SwitchLanguageUtil::localizedString("feedback_email_title"),
                              UIKey("TextColor#1"), UIKey("Font#14"), OrnTextAlignment::left);
  OrnUITool::setTextAttribute(contentLabel, SwitchLanguageUtil::localizedString("feedback_content_title"),
                              UIKey("TextColor#1"), UIKey("Font#14"), OrnTextAlignment::left);

  setBackground(emailTextFieldView, getColor("BackgroundColor#4"), 5);
  setBackground(contentTextFieldView, getColor("BackgroundColor#4"), 5);
  const QColor textColor = getColor("TextColor#1");
  const QFont textFont = getFont("Font#14");
  makeTransparent(emailTextField);
  setAttributedString(emailTextField, textColor, textFont, 0, OrnTextAlignment::left);
  setAttributedPlaceholder(emailTextField, textColor, textFont, OrnTextAlignment::left);
  // The message field takes several lines, which a line edit cannot; it gets the same look by hand.
  makeTransparent(contentTextField);
  // The plain text edit paints through its viewport, which has its own background fill. Turning
  // that off lets the frame colour show through.
  contentTextField->viewport()->setAutoFillBackground(false);
  QPalette contentPalette = contentTextField->palette();
  contentPalette.setColor(QPalette::Text, textColor);
  // The placeholder gets the same colour as typed text, matching the line edit's placeholder
  // above.
  contentPalette.setColor(QPalette::PlaceholderText, textColor);
  contentTextField->setPalette(contentPalette);
  contentTextField->setFont(textFont);

  submitButton->setText(SwitchLanguageUtil::localizedString("submit_title"));
  setAction(submitButton, this, &FeedbackViewController::submitAction);
  submitButton->setup(5);

  // The title is taken from the check box's current text, which setupLanguage sets just before
  // this in both callers.
  OrnUITool::setTitleAttribute(attachFileButton, attachFileButton->text(), UIKey("TextColor#1"),
                               UIKey("Font#14"), OrnTextAlignment::center);
  // A check box draws its title in the window-text colour, not the button-text one the title carries.
  QPalette checkPalette = attachFileButton->palette();
  checkPalette.setColor(QPalette::WindowText, textColor);
  attachFileButton->setPalette(checkPalette);

  setBackground(loadingView, QColor(Qt::darkGray), 5);
  tint(loadingIndicator, Qt::white);
  // Every restyle also returns to the idle state, so a restyle during a send shows the button
  // again before the reply arrives.
  showLoading(false);
}

void FeedbackViewController::showLoading(bool loading) {
  if (loading) {
    loadingIndicator->startAnimation();
  } else {
    loadingIndicator->stopAnimation();
  }
  loadingView->setVisible(loading);
  submitButton->setVisible(!loading);
}

bool FeedbackViewController::isValidEmail(const QString& email) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^([a-z0-9_\.-]+)@([\da-z\.-]+)\.([a-z\.]{2,6})$)"));
  // "$" would also match before a final line break; the whole text must be the address.
  const QRegularExpressionMatch match = pattern.match(email);
  return match.hasMatch() && match.capturedLength(0) == email.size();
}

// Input problems get the localised error title and confirm button, with the English sentence that
// submitAction passes in.
void FeedbackViewController::showInputAlert(const QString& text) {
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"), text,
                               SwitchLanguageUtil::localizedString("confirmation_label"), 1,
                               QStringLiteral("AppIcon"));
}

void FeedbackViewController::showUploadErrorAlert(const char* textKey) {
  OrnUITool::singleButtonAlert(
      SwitchLanguageUtil::localizedString("error_title"), SwitchLanguageUtil::localizedString(textKey),
      SwitchLanguageUtil::localizedString("confirmation_label"), 1, QStringLiteral("AppIcon"));
}

void FeedbackViewController::submitAction() {
  // The event is logged on every press, before any check, so refused attempts are counted too.
  EventTrackService::logCustomEvent(QStringLiteral("SendFeedBack"));
  const QString email = emailTextField->text();
  const QString content = contentTextField->toPlainText();
  // The checks run in order (empty email, malformed email, empty message), and only the first
  // failure is reported.
  if (email.isEmpty()) {
    showInputAlert(QStringLiteral("Please enter email ..."));
    return;
  }
  if (!isValidEmail(email)) {
    showInputAlert(QStringLiteral("Wrong Email format"));
    return;
  }
  // A message made only of spaces is not empty and passes this check.
  if (content.isEmpty()) {
    showInputAlert(QStringLiteral("Please enter content ..."));
    return;
  }

  // The spinner takes the button's place, so the button cannot be pressed again while the send is
  // under way.
  showLoading(true);
  // The log can be large: the form reads it, and the setting, off the main thread.
  QPointer<FeedbackViewController> self(this);
  // An unticked box passes an empty path in place of the log path.
  FeedbackForm::send(email, content, attachFileButton->isChecked() ? attachFile : QString(),
                     [self](const NetworkUtil::Reply& reply) {
                       // If the screen is gone when the reply comes, the QPointer is null and the
                       // reply is dropped.
                       if (self) self->handleReply(reply);
                     });
}

void FeedbackViewController::handleReply(const QVariantMap& reply) {
  // The spinner goes away on every outcome, before any alert.
  showLoading(false);
  // An "error" entry takes precedence over any "data". Its text chooses the alert and is also
  // written to the log.
  if (reply.contains(QStringLiteral("error"))) {
    const QString error = reply.value(QStringLiteral("error")).toString();
    // No address is no failure of the connection: telling the user to check it would send them astray.
    showUploadErrorAlert(error == QLatin1String(FeedbackForm::notSetUp) ? "feedback_not_set_up"
                                                                        : "feedback_upload_error");
    LOG_ERROR_AT("submitAction(_:)", QStringLiteral("Feedback - ") + error);
    return;
  }
  const QVariant data = reply.value(QStringLiteral("data"));
  // A "data" value that is not a map ends here, with no alert and no log. The spinner is already
  // hidden.
  if (data.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap answer = data.toMap();
  // The whole answer is printed to standard output as one line of compact JSON.
  std::cout << QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson(QJsonDocument::Compact).toStdString()
            << std::endl;
  const QVariant result = answer.value(QStringLiteral("result"));
  // Without a string "result", the answer cannot be read. It is logged as a parse failure and the
  // general upload alert is shown.
  if (result.typeId() != QMetaType::QString) {
    LOG_ERROR_AT("submitAction(_:)", QStringLiteral("Feedback: Fail to Parse"));
    showUploadErrorAlert();
    return;
  }
  // Only the exact text "success" counts. The alert uses the success line as its title with no
  // body, and then the window holding the screen is closed, unless the screen is its own window.
  if (result.toString() == QLatin1String("success")) {
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("feedback_upload_success"), QString(),
                                 SwitchLanguageUtil::localizedString("confirmation_label"), 1,
                                 QStringLiteral("AppIcon"));
    if (window() != this) window()->close();
    return;
  }
  // Any other result logs the answer's message, or "Unknown" when no string message is present,
  // and shows the general alert.
  const QVariant message = answer.value(QStringLiteral("message"));
  LOG_ERROR_AT("submitAction(_:)",
               QStringLiteral("Feedback: ") +
                   (message.typeId() == QMetaType::QString ? message.toString() : QStringLiteral("Unknown")));
  showUploadErrorAlert();
}
