// Styled texts of OrnUITool.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "OrnUITools/Layer.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/SystemLog.h"

namespace {

void logLine(const char* line) {
  // Every message from these helpers is logged at error level.
  SystemLog::write(SystemLog::Level::Error, QString::fromUtf8(line));
}

// FSI and PDI wrap a line so its direction cannot spill into the text around it.
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI: the characters that open or close a run of another
// direction. The marks (LRM, RLM, ALM) only take part in the run they sit in, and stay.
bool isDirectionControl(char16_t c) {
  // 202A to 202E are the embeddings, overrides and PDF; 2066 to 2069 are the isolates.
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreak(char16_t c) {
  // LF, CR, VT, FF, NEL, the line separator and the paragraph separator.
  return c == u'\n' || c == u'\r' || c == 0x000B || c == 0x000C || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Direction controls dropped; line breaks kept as "\n" (keepBreaks) or made spaces; any other control a
// space.
QString cleaned(const QString& text, bool keepBreaks) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    // Dropped rather than kept, so a text cannot leave a run open that would turn the text after
    // it around.
    if (isDirectionControl(c)) continue;
    if (isLineBreak(c)) {
      // "\r\n" is one break.
      if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
      out.append(keepBreaks ? QLatin1Char('\n') : QLatin1Char(' '));
      continue;
    }
    // Any other C0 or C1 control, such as a tab, becomes a space: "a\tb" gives "a b".
    out.append(text.at(i).category() == QChar::Other_Control ? QChar(u' ') : text.at(i));
  }
  return out;
}

QString isolate(const QString& line) {
  // An empty line stays empty, with no isolate pair around nothing.
  if (line.isEmpty()) return line;
  return QChar(kFirstStrongIsolate) + line + QChar(kPopDirectionalIsolate);
}

}  // namespace

QString OrnUITool::singleLineText(const QString& text) {
  return cleaned(text, false);
}

QString OrnUITool::isolatedText(const QString& text) {
  // Cleaning comes first, so a PDI or isolate inside the text cannot close the added pair early.
  return isolate(singleLineText(text));
}

QString OrnUITool::multiLineText(const QString& text) {
  return cleaned(text, true);
}

StyledText OrnUITool::getAttributedString(const QString& title, const QColor& color, const QFont& font,
                                          double lineHeight, OrnTextAlignment alignment) {
  std::optional<double> maximum;
  // Zero means no line height. Any other value, negative included, is passed on as the maximum.
  if (lineHeight != 0.0) maximum = lineHeight;  // a not-a-number is not 0 either
  return StyledText::uniform(title, QBrush(color), font, alignment, maximum);
}

StyledText OrnUITool::getAttributedString(const QString& title, const UIKey& color, const UIKey& font,
                                          OrnTextAlignment alignment) {
  const UIInfo& info = UIInfo::defaultInfo();
  // The key overload sets no line height.
  return StyledText::uniform(title, QBrush(info.nsColor(color, 1.0)), info.nsFont(font), alignment);
}

void OrnUITool::setTextAttribute(QLabel* field, const QString& title, const UIKey& color, const UIKey& font,
                                 OrnTextAlignment alignment) {
  // Each setTextAttribute builds its StyledText through getAttributedString. The color and font
  // overloads pass 0, so none of them sets a line height.
  StyledTextChannel::apply(field, getAttributedString(title, color, font, alignment));
}

void OrnUITool::setTextAttribute(QLineEdit* field, const QString& title, const UIKey& color,
                                 const UIKey& font, OrnTextAlignment alignment) {
  StyledTextChannel::apply(field, getAttributedString(title, color, font, alignment));
}

void OrnUITool::setTextAttribute(QLabel* field, const QString& title, const QColor& color, const QFont& font,
                                 OrnTextAlignment alignment) {
  StyledTextChannel::apply(field, getAttributedString(title, color, font, 0, alignment));
}

void OrnUITool::setTextAttribute(QLineEdit* field, const QString& title, const QColor& color,
                                 const QFont& font, OrnTextAlignment alignment) {
  StyledTextChannel::apply(field, getAttributedString(title, color, font, 0, alignment));
}

void OrnUITool::setTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& color,
                                  const UIKey& font, OrnTextAlignment alignment) {
  // Buttons take the styled text as their title through applyTitle, not apply.
  StyledTextChannel::applyTitle(button, getAttributedString(title, color, font, alignment));
}

void OrnUITool::setPlaceholderAttribute(QLineEdit* field, const QString& title, const UIKey& color,
                                        const UIKey& font, OrnTextAlignment alignment) {
  // The placeholder is styled through its own channel, separate from the field's text.
  StyledTextChannel::applyPlaceholder(field, getAttributedString(title, color, font, alignment));
}

void OrnUITool::setPlaceholderAttribute(QLineEdit* field, const QString& title, const QColor& color,
                                        const QFont& font, OrnTextAlignment alignment) {
  StyledTextChannel::applyPlaceholder(field, getAttributedString(title, color, font, 0, alignment));
}

void OrnUITool::setDifferentAttribute(QLabel* field, const QStringList& texts, OrnTextAlignment alignment,
                                      const QList<StyleSetting>& settings) {
  if (settings.size() < 2) {
    // Fewer than two settings: the call is logged and the field is left unchanged.
    logLine("Parameter: settings' count did not enough!");
    return;
  }
  // With two settings the counts are not compared, but a third text would have no setting to take.
  const bool countsMatch = settings.size() == 2 ? texts.size() <= 2 : texts.size() == settings.size() - 1;
  if (!countsMatch) {
    logLine("Parameter: settings' count and texts' count did not matched!");
    return;
  }
  // The counts are checked before the field, so mismatched arguments are logged even when the
  // field is null.
  if (!field) return;
  StyledText styled;
  // Runs are placed in the field's current text, not in the texts given. Each text is styled at
  // its first occurrence only: for "Pay 5 now" and the text "5", the run starts at 4 with length
  // 1. Text i takes setting i, so when there are fewer texts than settings the last setting goes
  // unused.
  styled.text = StyledTextChannel::currentText(field);
  const UIInfo& info = UIInfo::defaultInfo();
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const qsizetype at = styled.text.indexOf(texts[i]);
    // A text not found in the field gets no run and is skipped without a log.
    if (at < 0) continue;
    const StyleSetting& setting = settings[i];
    styled.runs.append(StyledTextRun{at, texts[i].size(), QBrush(info.nsColor(setting.color, 1.0)),
                                     info.nsFont(setting.font), alignment, std::nullopt});
  }
  StyledTextChannel::apply(field, styled);
}

QImage OrnUITool::getLinearGradientAttribute(const QRectF& rect, const QList<QColor>& colors,
                                             const QList<double>& location, double angle) {
  // Locations are used only when there is one per color. Otherwise the colors are spread evenly.
  const bool placed = !location.isEmpty() && location.size() == colors.size();
  if (!location.isEmpty() && !placed) {
    logLine("Locations and Colors were not matched. Using Default Setting");
  }
  // Sizes round up, and negative sizes become 0. A zero size gives a null image, which is returned
  // as is.
  const QSize size(std::max(0, int(std::ceil(rect.width()))), std::max(0, int(std::ceil(rect.height()))));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  // With fewer than two colors the result is a transparent image of the full size.
  if (colors.size() < 2) return image;

  QGradientStops stops;
  for (qsizetype i = 0; i < colors.size(); ++i) {
    // Three colors without locations sit at 0, 0.5 and 1. Given locations are clamped into 0 to 1.
    const double at = placed ? std::clamp(location[i], 0.0, 1.0) : double(i) / double(colors.size() - 1);
    stops.append({at, paintableColor(colors[i])});
  }
  // The stable sort keeps stops at equal positions in the order given, which makes a hard edge
  // between them.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });

  // The image's own coordinates are y-up; the gradient line crosses the whole rectangle at the angle.
  const double radians = angle * M_PI / 180.0;
  const QPointF direction(std::cos(radians), std::sin(radians));
  // Half the rectangle's extent along the direction, so the gradient line spans the rectangle. For
  // 100 by 50, 0 degrees gives 50 and 90 degrees gives 25.
  const double half =
      (std::abs(rect.width() * direction.x()) + std::abs(rect.height() * direction.y())) / 2.0;
  const QPointF center = rect.center();
  QLinearGradient gradient(center - direction * half, center + direction * half);
  gradient.setStops(stops);

  QPainter painter(&image);
  // Maps y to height minus y, so angles read y-up: 90 degrees runs from bottom to top.
  painter.setTransform(QTransform(1, 0, 0, -1, 0, size.height()));
  painter.fillRect(rect, gradient);
  return image;
}

QImage OrnUITool::getLinearGradientAttribute(const QRectF& rect, const UIKey& colors,
                                             const QList<double>& location, double angle) {
  return getLinearGradientAttribute(rect, UIInfo::defaultInfo().nsGradientColors(colors), location, angle);
}

StyledText OrnUITool::getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                        const QFont& font, OrnTextAlignment alignment,
                                                        const QList<QColor>& colors,
                                                        const QList<double>& location, double angle) {
  const QImage image = getLinearGradientAttribute(rect, colors, location, angle);
  // A null image, as from an empty rectangle, gives a transparent brush, so the text draws
  // invisible.
  return StyledText::uniform(title, image.isNull() ? QBrush(Qt::transparent) : QBrush(image), font,
                             alignment);
}

StyledText OrnUITool::getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                        const UIKey& font, OrnTextAlignment alignment,
                                                        const UIKey& colors, const QList<double>& location,
                                                        double angle) {
  const UIInfo& info = UIInfo::defaultInfo();
  return getLinearGradientAttributedString(rect, title, info.nsFont(font), alignment,
                                           info.nsGradientColors(colors), location, angle);
}

void OrnUITool::setLinearGradientTextAttribute(QLabel* field, const QString& title, const UIKey& font,
                                               OrnTextAlignment alignment, const UIKey& colors,
                                               const QList<double>& location, double angle) {
  if (!field) return;
  // The label holds the title as plain text before the gradient styling is applied.
  field->setTextFormat(Qt::PlainText);
  field->setText(title);
  // The gradient is sized to the field's rectangle at this call, so a later resize does not change
  // it.
  StyledTextChannel::apply(field, getLinearGradientAttributedString(QRectF(field->rect()), title, font,
                                                                    alignment, colors, location, angle));
}

void OrnUITool::setLinearGradientTextAttribute(QLineEdit* field, const QString& title, const UIKey& font,
                                               OrnTextAlignment alignment, const UIKey& colors,
                                               const QList<double>& location, double angle) {
  if (!field) return;
  field->setText(title);
  StyledTextChannel::apply(field, getLinearGradientAttributedString(QRectF(field->rect()), title, font,
                                                                    alignment, colors, location, angle));
}

void OrnUITool::setGradientTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& font,
                                          OrnTextAlignment alignment, const UIKey& colors,
                                          const QList<double>& location, double angle) {
  if (!button) return;
  // The button's plain text is set before its styled title.
  button->setText(title);
  StyledTextChannel::applyTitle(
      button, getLinearGradientAttributedString(QRectF(button->rect()), title, font, alignment, colors,
                                                location, angle));
}

StyledText OrnUITool::getLinearGradientAttributedString(const QRectF& rect, const QString& title,
                                                        const UIKey& font, const UIKey& colors,
                                                        const QList<double>& location, double angle) {
  // These overloads differ from the ones above only by using natural alignment.
  return getLinearGradientAttributedString(rect, title, font, OrnTextAlignment::natural, colors, location,
                                           angle);
}

void OrnUITool::setLinearGradientTextAttribute(QLabel* field, const QString& title, const UIKey& font,
                                               const UIKey& colors, const QList<double>& location,
                                               double angle) {
  setLinearGradientTextAttribute(field, title, font, OrnTextAlignment::natural, colors, location, angle);
}

void OrnUITool::setLinearGradientTextAttribute(QLineEdit* field, const QString& title, const UIKey& font,
                                               const UIKey& colors, const QList<double>& location,
                                               double angle) {
  setLinearGradientTextAttribute(field, title, font, OrnTextAlignment::natural, colors, location, angle);
}

void OrnUITool::setGradientTitleAttribute(QAbstractButton* button, const QString& title, const UIKey& font,
                                          const UIKey& colors, const QList<double>& location, double angle) {
  setGradientTitleAttribute(button, title, font, OrnTextAlignment::natural, colors, location, angle);
}
