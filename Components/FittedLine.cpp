#include "Components/FittedLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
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

  // The lines the label's height holds, as the label wraps them; the last one cut when the text goes on.
  QString fittedLines(const QRect& room) const {
    const QString whole = isolated_ ? OrnUITool::isolatedText(line_) : line_;
    const int lineHeight = label_->fontMetrics().height();
    // The height the label may grow to, not the one it has: that follows the text shown, and a text cut
    // short once would keep it short.
    const int height = label_->maximumHeight() < QWIDGETSIZE_MAX ? label_->maximumHeight() : room.height();
    const int fit = lineHeight > 0 ? height / lineHeight : 0;
    if (room.width() <= 0 || fit <= 0) return whole;
    QTextLayout layout(line_, label_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<QPair<int, int>> lines;  // start, length
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room.width());
      lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (lines.size() <= fit) return whole;
    // The lines before the last are kept whole; the last takes the rest, cut with "…".
    const int lastStart = lines.at(fit - 1).first;
    const QString last = label_->fontMetrics().elidedText(line_.mid(lastStart) + QStringLiteral("…"),
                                                          Qt::ElideRight, room.width());
    const QString shown = line_.left(lastStart) + last;
    return isolated_ ? OrnUITool::isolatedText(shown) : shown;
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
