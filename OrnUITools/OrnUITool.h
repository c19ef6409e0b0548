#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "OrnUITools/GradientLayer.h"
#include "OrnUITools/OrnTextAlignment.h"
#include "OrnUITools/StyledText.h"
#include "OrnUITools/UIKey.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QWidget;

// One pair of UI keys styling one run of a multi-run text.
struct StyleSetting {
  UIKey font;
  UIKey color;
};

// The toolkit's stateless operations: styled texts, view styling and ready-made alerts. Colours and fonts
// named by UI key are looked up at each call. Everything here runs on the main thread.
class OrnUITool {
 public:
  OrnUITool() = default;

  // ---- Styled texts -------------------------------------------------------------------------------------

  // The title in one colour and font; a line height other than 0 (a not-a-number too) becomes the maximum
  // line height.
  static StyledText getAttributedString(const QString& title, const QColor& color, const QFont& font,
                                        double lineHeight, OrnTextAlignment alignment);
  // The same from UI keys: the colour at alpha 1 (with the entry's own alpha), no line height.
  static StyledText getAttributedString(const QString& title, const UIKey& color, const UIKey& font,
                                        OrnTextAlignment alignment);

  static void setTextAttribute(QLabel* field, const QString& title, const UIKey& color, const UIKey& font,
                               OrnTextAlignment alignment = OrnTextAlignment::natural);
  static void setTextAttribute(QLineEdit* field, const QString& title, const UIKey& color, const UIKey& font,
                               OrnTextAlignment alignment = OrnTextAlignment::natural);
  static void setTextAttribute(QLabel* field, const QString& title, const QColor& color, const QFont& font,
                               OrnTextAlignment alignment = OrnTextAlignment::natural);
  static void setTextAttribute(QLineEdit* field, const QString& title, const QColor& color, const QFont& font,
                               OrnTextAlignment alignment = OrnTextAlignment::natural);
  static void setTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& color,
                                const UIKey& font, OrnTextAlignment alignment = OrnTextAlignment::center);
  static void setPlaceholderAttribute(QLineEdit* field, const QString& title, const UIKey& color,
                                      const UIKey& font,
                                      OrnTextAlignment alignment = OrnTextAlignment::natural);
  static void setPlaceholderAttribute(QLineEdit* field, const QString& title, const QColor& color,
                                      const QFont& font,
                                      OrnTextAlignment alignment = OrnTextAlignment::natural);

  // Styles the first occurrence of texts[i] in the label's current text with settings[i]. Needs at least two
  // settings, and with three or more exactly one text fewer than settings; with two settings, at most two
  // texts. A broken count is logged and leaves the label as it was; a text that does not occur is skipped.
  static void setDifferentAttribute(QLabel* field, const QStringList& texts, OrnTextAlignment alignment,
                                    const QList<StyleSetting>& settings);

  // An image of the rectangle's size with the colours drawn as a linear gradient at angle degrees (0 runs
  // left to right, 90 bottom to top). One location per colour places them; no locations spread them evenly,
  // and any other count is logged and spread evenly. Fewer than two colours leave the image transparent.
  static QImage getLinearGradientAttribute(const QRectF& rect, const QList<QColor>& colors,
                                           const QList<double>& location, double angle);
  static QImage getLinearGradientAttribute(const QRectF& rect, const UIKey& colors,
                                           const QList<double>& location = {}, double angle = 0);
  // A text whose foreground is that gradient image.
  static StyledText getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                      const UIKey& font, OrnTextAlignment alignment,
                                                      const UIKey& colors, const QList<double>& location = {},
                                                      double angle = 0);
  static StyledText getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                      const QFont& font, OrnTextAlignment alignment,
                                                      const QList<QColor>& colors,
                                                      const QList<double>& location, double angle);
  // The same with natural alignment.
  static StyledText getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                      const UIKey& font, const UIKey& colors,
                                                      const QList<double>& location = {}, double angle = 0);
  // Set the title, then style it with a gradient sized to the control's bounds.
  static void setLinearGradientTextAttribute(QLabel* field, const QString& title, const UIKey& font,
                                             OrnTextAlignment alignment, const UIKey& colors,
                                             const QList<double>& location = {}, double angle = 0);
  static void setLinearGradientTextAttribute(QLineEdit* field, const QString& title, const UIKey& font,
                                             OrnTextAlignment alignment, const UIKey& colors,
                                             const QList<double>& location = {}, double angle = 0);
  static void setGradientTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& font,
                                        OrnTextAlignment alignment, const UIKey& colors,
                                        const QList<double>& location = {}, double angle = 0);
  // The same with natural alignment (not centred, unlike the plain title).
  static void setLinearGradientTextAttribute(QLabel* field, const QString& title, const UIKey& font,
                                             const UIKey& colors, const QList<double>& location = {},
                                             double angle = 0);
  static void setLinearGradientTextAttribute(QLineEdit* field, const QString& title, const UIKey& font,
                                             const UIKey& colors, const QList<double>& location = {},
                                             double angle = 0);
  static void setGradientTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& font,
                                        const UIKey& colors, const QList<double>& location = {},
                                        double angle = 0);

  // ---- Outside text -----------------------------------------------------------------------------------

  // A title, a file name or any other text from outside shown on one line among our own words: every line
  // break and other control character becomes a space, and the direction controls it carries (embeddings,
  // overrides, isolates) are dropped, so that nothing in it can turn the text around it or after it.
  static QString singleLineText(const QString& text);
  // singleLineText wrapped in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE: the text takes its
  // direction from its own first letter, and the words around it keep theirs.
  static QString isolatedText(const QString& text);
  // A text of outside lines shown alone (a failure's detail in a tooltip): its line breaks stay, the
  // direction controls it carries go, any other control becomes a space. A line break ends a paragraph, and
  // with it any run of another direction, so nothing in one line turns the next.
  static QString multiLineText(const QString& text);

  // ---- View styling ---------------------------------------------------------------------------------------

  // Background colour with rounded, clipped corners. On a widget whose layer is a shape layer only the
  // shape's fill changes.
  static void setBackground(QWidget* view, const QColor& color, double radius);
  // The same with the colour of a UI key, looked up now.
  static void setBackground(QWidget* view, const UIKey& color, double radius);
  static void setRadius(QWidget* view, double radius);
  // Replaces the layer by a shape rounded per corner, built once for the current size and filled orange until
  // a background is set.
  static void setCornerRadius(QWidget* view, double topLeft, double topRight, double bottomRight,
                              double bottomLeft);
  static void setBorder(QWidget* view, double boderWidth, const QColor& borderColor, double radius);
  // A drop shadow of the whole widget (offset y-up: a negative height falls below).
  static void addShadow(QWidget* view, const QColor& shadowColor, double shadowBlur,
                        const QSizeF& shadowOffset);
  // A new gradient layer for the caller to insert; points in the layer's y-up unit square.
  static std::shared_ptr<GradientLayer> getGradientLayer(
      const QRectF& frame, const QList<QColor>& colors,
      const std::optional<QList<double>>& locations = std::nullopt,
      const QPointF& startPoint = QPointF(0.5, 0.0), const QPointF& endPoint = QPointF(0.5, 1.0));

  // ---- Alerts
  // -----------------------------------------------------------------------------------------------
  // Application-modal; they return when a button was pressed: kAlertFirstButtonReturn for the first button
  // given, the constant after it for the next one and so on. The first button is the default (Return) and
  // lies rightmost. style: 0 warning, 1 informational, 2 critical. icon: an image of the resources, else the
  // application's icon. escapeButton: the button that Escape or closing the alert presses; -1: Qt chooses.
  // defaultButton: the button that Return presses (and that has the keyboard focus), counted as escapeButton;
  // a question whose first answer loses data names a safe one.

  static constexpr int kAlertFirstButtonReturn = 1000;
  static constexpr int kAlertSecondButtonReturn = 1001;
  static constexpr int kAlertThirdButtonReturn = 1002;

  static int singleButtonAlert(const QString& title, const QString& text, const QString& buttonTitle,
                               int style = 1, const QString& icon = QStringLiteral("AppIcon"));
  static int twoButtonAlert(const QString& title, const QString& text, const QString& button,
                            const QString& secondTitle, int style = 1,
                            const QString& icon = QStringLiteral("AppIcon"));
  static int threeButtonAlert(const QString& title, const QString& text, const QString& button,
                              const QString& secondTitle, const QString& thirdTitle, int style = 1,
                              const QString& icon = QStringLiteral("AppIcon"), int escapeButton = -1,
                              int defaultButton = 0);
  static int customButtonAlert(const QString& title, const QString& text, const QStringList& buttons,
                               int style = 1, const QString& icon = QStringLiteral("AppIcon"));
  // The one-button alert with a list of files under its text, one path a line: the alert is wide enough
  // for a path of some 80 characters, and a longer one is cut in the middle, where its folders are, so that
  // its start and its file name stay readable; the whole paths are the text's tooltip then.
  static int pathListAlert(const QString& title, const QString& text, const QStringList& paths,
                           const QString& buttonTitle, int style = 1,
                           const QString& icon = QStringLiteral("AppIcon"));

  // A literal key where a colour is expected would become an invalid colour: refuse it at compile time.
  template <typename... Rest>
  static void setBackground(QWidget*, const char*, Rest&&...) = delete;
  template <typename... Rest>
  static void setBorder(QWidget*, double, const char*, Rest&&...) = delete;
};
