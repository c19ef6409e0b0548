/*
 * Wraps the platform style so that the toolbar extension-button icons are fetched lazily.
 * standardIcon hands back a QIcon over DeferredIconEngine, which asks the base style for the real
 * icon only on the first paint, pixmap, size or null query and caches it for every later call.
 * Every other icon, and any request that carries a style option, passes straight to QProxyStyle.
 */
#include "App/ApplicationStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace {

// Asks the style for its icon the first time the icon is measured or drawn.
class DeferredIconEngine : public QIconEngine {
 public:
  // Style and widget are held as QPointer, so either may be destroyed before the icon is first
  // used.
  DeferredIconEngine(QPointer<QStyle> style, QStyle::StandardPixmap which, QPointer<QWidget> widget)
      : style_(std::move(style)), which_(which), widget_(std::move(widget)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  // Even asking whether the icon is null loads it.
  bool isNull() override { return icon().isNull(); }
  QString key() const override { return QStringLiteral("DeferredIconEngine"); }
  // The copy takes over the cached icon, so a copy made after first use does not ask the style
  // again; copies made before first use each ask on their own.
  QIconEngine* clone() const override {
    auto* copy = new DeferredIconEngine(style_, which_, widget_);
    copy->icon_ = icon_;
    return copy;
  }

 private:
  const QIcon& icon() {
    // A style already destroyed yields a null icon, and that null icon is cached, so later calls
    // do not try again.
    if (!icon_) icon_ = style_ ? style_->standardIcon(which_, nullptr, widget_) : QIcon();
    return *icon_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  QPointer<QWidget> widget_;
  std::optional<QIcon> icon_;
};

}  // namespace

ApplicationStyle::ApplicationStyle() = default;

QIcon ApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                     const QWidget* widget) const {
  // Only calls without a style option are deferred, since the engine keeps just the style, the
  // pixmap kind and the widget and could not pass an option on.
  if (!option && (standardIcon == SP_ToolBarHorizontalExtensionButton ||
                  standardIcon == SP_ToolBarVerticalExtensionButton)) {
    // Held weakly: the icon may outlive the widget it was asked for.
    return QIcon(new DeferredIconEngine(baseStyle(), standardIcon, const_cast<QWidget*>(widget)));
  }
  return QProxyStyle::standardIcon(standardIcon, option, widget);
}
