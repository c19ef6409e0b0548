#include "Components/FittedLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include "OrnUITools/OrnUITool.h"

namespace {

// Kept on the label as its child: the whole line, and the text last fitted from it, to tell whether the
// label still shows it.
class Fitter final : public QObject {
 public:
  explicit Fitter(QLabel* label) : QObject(label), label_(label) { label->installEventFilter(this); }

  void set(const QString& line, bool isolated, const QString& suffix, bool wrapped) {
    line_ = OrnUITool::singleLineText(line);
    isolated_ = isolated;
    suffix_ = suffix;
    wrapped_ = wrapped;
    fit();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == label_ && (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::Show)) {
      // Only while the label still shows what was fitted here.
      if (label_->text() == shown_) fit();
    }
    return false;
  }

 private:
  void fit() {
    if (!label_) return;
    const int margin = label_->margin();
    // A label not on screen has no width of its layout's yet: it holds the whole text until it is shown.
    const QRect room =
        label_->isVisible() ? label_->contentsRect().adjusted(margin, margin, -margin, -margin) : QRect();
    shown_ =
        wrapped_ ? fittedLines(room) : FittedLine::fitted(label_, line_, isolated_, suffix_, room.width());
    if (label_->text() != shown_) label_->setText(shown_);
  }

  // The lines the label's height holds, broken here rather than by the label: a word wider than the label
  // (a long run of letters, a chain of emoji) is broken too instead of being clipped, and the last line is
  // cut with "…" when the text goes on.
  QString fittedLines(const QRect& room) const {
    const int lineHeight = label_->fontMetrics().height();
    // The height the label may grow to, not the one it has: that follows the text shown, and a text cut
    // short once would keep it short.
    const int height = label_->maximumHeight() < QWIDGETSIZE_MAX ? label_->maximumHeight() : room.height();
    const int fit = lineHeight > 0 ? height / lineHeight : 0;
    if (room.width() <= 0 || fit <= 0) return isolated_ ? OrnUITool::isolatedText(line_) : line_;
    // One paragraph whose lines are separated, so that one isolated run holds the whole title (line_ is
    // already one line without direction controls: only the separators put here break it).
    const QString shown =
        FittedLine::wrapped(label_->font(), line_, room.width(), fit).join(QChar::LineSeparator);
    return isolated_ ? QChar(0x2068) + shown + QChar(0x2069) : shown;
  }

  QPointer<QLabel> label_;
  bool wrapped_ = false;
  QString line_;
  bool isolated_ = false;
  QString suffix_;
  QString shown_;
};

}  // namespace

namespace FittedLine {

QString fitted(const QLabel* label, const QString& line, bool isolated, const QString& suffix, int width) {
  const auto wrap = [isolated](const QString& text) {
    return isolated ? OrnUITool::isolatedText(text) : OrnUITool::singleLineText(text);
  };
  const QString whole = wrap(line) + suffix;
  const QFontMetrics metrics = label->fontMetrics();
  if (width <= 0 || metrics.horizontalAdvance(whole) <= width) return whole;
  // The ellipsis is said inside the isolated run, at its end, where a right-to-left title ends too.
  return wrap(metrics.elidedText(OrnUITool::singleLineText(line), Qt::ElideRight, width));
}

QString cutToWidth(const QFont& font, const QString& text, int width) {
  const QString ellipsis = QStringLiteral("…");
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) <= width) return text;
  // Where a cut may fall: between whole graphemes, so that no emoji sequence or letter with its marks is
  // split.
  QList<qsizetype> stops;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) stops.append(at);
  const auto fits = [&](qsizetype end) {
    return metrics.horizontalAdvance(text.left(end).trimmed() + ellipsis) <= width;
  };
  // The longest start that fits with the ellipsis; widths grow with the start, so a halving search finds it.
  qsizetype low = 0, high = stops.size();  // stops[0, low) fit
  while (low < high) {
    const qsizetype middle = (low + high) / 2;
    if (fits(stops.at(middle))) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return (low == 0 ? QString() : text.left(stops.at(low - 1)).trimmed()) + ellipsis;
}

QStringList wrapped(const QFont& font, const QString& text, int width, int lines) {
  if (text.isEmpty() || width <= 0 || lines <= 0) return {text};
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QList<QPair<qsizetype, qsizetype>> made;  // start, length
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    made.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  QStringList out;
  for (qsizetype i = 0; i < made.size() && i < lines; ++i) {
    const bool last = i == lines - 1 && made.size() > lines;
    // The last line takes the rest of the text and is cut with "…".
    out.append(last ? cutToWidth(font, text.mid(made.at(i).first), width)
                    : text.mid(made.at(i).first, made.at(i).second).trimmed());
  }
  return out;
}

namespace {

void fit(QLabel* label, const QString& line, bool isolated, const QString& suffix, bool wrapped) {
  auto* fitter = label->findChild<Fitter*>(QString(), Qt::FindDirectChildrenOnly);
  if (!fitter) fitter = new Fitter(label);
  fitter->set(line, isolated, suffix, wrapped);
}

}  // namespace

void show(QLabel* label, const QString& line, bool isolated, const QString& suffix) {
  if (!label) return;
  QSizePolicy policy = label->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  label->setSizePolicy(policy);
  fit(label, line, isolated, suffix, false);
}

void showWrapped(QLabel* label, const QString& text, bool isolated) {
  if (!label) return;
  fit(label, text, isolated, {}, true);
}

}  // namespace FittedLine
