/*
 * Draws a line edit's styled placeholder itself when Qt's built-in placeholder cannot carry its
 * font or alignment. refresh is the entry point and runs after the styled placeholder is stored.
 * It either recolours Qt's placeholder with the run's foreground and hides the overlay, or makes
 * Qt's placeholder transparent and shows the overlay child, which it creates on demand and later
 * finds again as a direct child. The overlay follows the field's size through an event filter and
 * repaints on each text change. paintEvent reads the stored placeholder anew, so it always draws
 * the latest one.
 */
#include "OrnUITools/StyledPlaceholderView.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "OrnUITools/StyledText.h"

namespace {

// Resolves left and right for the widget's layout direction and drops AlignAbsolute, so two
// alignments that end up on the same side compare equal.
Qt::Alignment visualHorizontal(const QWidget* widget, Qt::Alignment alignment) {
  return QStyle::visualAlignment(widget->layoutDirection(), alignment & Qt::AlignHorizontal_Mask) &
         Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
}

}  // namespace

StyledPlaceholderView::StyledPlaceholderView(QLineEdit* field) : QWidget(field), field_(field) {
  setObjectName(QStringLiteral("_ornPlaceholderView"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(field->rect());
  field->installEventFilter(this);
  // paintEvent draws only while the field is empty, so each text change needs a repaint to show or
  // hide the placeholder.
  connect(field, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

void StyledPlaceholderView::refresh(QLineEdit* field) {
  if (!field) return;
  const std::optional<StyledText> styled = StyledTextChannel::readPlaceholder(field);
  auto* view = field->findChild<StyledPlaceholderView*>(QString(), Qt::FindDirectChildrenOnly);
  // With no stored placeholder, or one without runs, Qt's placeholder keeps whatever palette it
  // already had.
  if (!styled || styled->runs.isEmpty()) {
    if (view) view->hide();
    return;
  }
  const StyledTextRun& run = styled->runs.first();
  // Only the first run decides. The overlay is needed when its font differs from the field's, or
  // its alignment lands on another side than the field's own.
  const bool painted = run.font != field->font() || visualHorizontal(field, qtAlignment(run.alignment)) !=
                                                        visualHorizontal(field, field->alignment());
  QPalette palette = field->palette();
  // A transparent brush hides Qt's placeholder while the overlay paints, so the two never draw on
  // top of each other.
  palette.setBrush(QPalette::PlaceholderText, painted ? QBrush(Qt::transparent) : run.foreground);
  field->setPalette(palette);
  if (!painted) {
    if (view) view->hide();
    return;
  }
  if (!view) view = new StyledPlaceholderView(field);
  view->setGeometry(field->rect());
  view->show();
  view->update();
}

bool StyledPlaceholderView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::Resize) {
    setGeometry(field_->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void StyledPlaceholderView::paintEvent(QPaintEvent*) {
  const std::optional<StyledText> styled = StyledTextChannel::readPlaceholder(field_);
  // Once the field holds text, nothing is drawn.
  if (!styled || styled->runs.isEmpty() || !field_->text().isEmpty()) return;
  const StyledTextRun& run = styled->runs.first();

  // The same text rectangle the field draws its own text in.
  QStyleOptionFrame option;
  option.initFrom(field_);
  option.rect = field_->rect();
  option.lineWidth =
      field_->hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field_) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, field_);
  area = area.marginsRemoved(field_->textMargins());
  area.adjust(2, 1, -2, -1);

  QPainter painter(this);
  painter.setFont(run.font);
  painter.setPen(QPen(run.foreground, 0));
  const Qt::Alignment alignment =
      QStyle::visualAlignment(layoutDirection(), qtAlignment(run.alignment)) | Qt::AlignVCenter;
  // Text wider than the area is cut with an ellipsis on the right instead of running past the
  // field's frame.
  const QString text = painter.fontMetrics().elidedText(styled->text, Qt::ElideRight, area.width());
  painter.drawText(area, int(alignment), text);
}
