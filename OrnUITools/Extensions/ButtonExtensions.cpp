/*
 * Styles a button's current title through StyledTextChannel, and keeps one click action per
 * button. The title helpers build a styled string from button->text() and pass it to applyTitle.
 * The gradient variant sizes its gradient to the button's rect at call time. replace keeps the
 * click connection on a named child relay object, so each call drops the one before.
 */
#include "OrnUITools/Extensions/ButtonExtensions.h"

#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/StyledText.h"

void setAttributedTitle(QAbstractButton* button, const QColor& color, const std::optional<QFont>& font,
                        OrnTextAlignment alignment) {
  if (!button) return;
  // A missing font becomes a default QFont, and line height 0 is passed.
  StyledTextChannel::applyTitle(
      button, OrnUITool::getAttributedString(button->text(), color, font.value_or(QFont()), 0, alignment));
}

void setLinearGradientAttributedTitle(QAbstractButton* button, const std::optional<QFont>& font,
                                      OrnTextAlignment alignment, const QList<QColor>& colors,
                                      const QList<double>& location, double angle) {
  if (!button) return;
  // Set the title and give the button its final size before calling this, since both are read now.
  StyledTextChannel::applyTitle(button, OrnUITool::getLinearGradientAttributedString(
                                            QRectF(button->rect()), button->text(), font.value_or(QFont()),
                                            alignment, colors, location, angle));
}

void setLinearGradientAttributedTitle(QAbstractButton* button, const std::optional<QFont>& font,
                                      const QList<QColor>& colors, const QList<double>& location,
                                      double angle) {
  setLinearGradientAttributedTitle(button, font, OrnTextAlignment::center, colors, location, angle);
}

namespace OrnButtonAction {

namespace {
constexpr char kRelayName[] = "_ornButtonAction";
}

void replace(QAbstractButton* button, const std::function<void(QAbstractButton*)>& action) {
  if (!button) return;
  // The relay carries the connection; deleting it disconnects the previous action.
  delete button->findChild<QObject*>(QLatin1String(kRelayName), Qt::FindDirectChildrenOnly);
  // The relay is a child of the button, so it is destroyed with the button, and the connection
  // ends with it.
  auto* relay = new QObject(button);
  relay->setObjectName(QLatin1String(kRelayName));
  // The lambda is owned by the connection to the relay, so deleting the relay on the next call
  // also releases the previous action.
  QObject::connect(button, &QAbstractButton::clicked, relay, [button, action] { action(button); });
}

}  // namespace OrnButtonAction
