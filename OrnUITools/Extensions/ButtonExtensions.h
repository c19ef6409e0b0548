#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <type_traits>

#include "OrnUITools/OrnTextAlignment.h"

// Restyle a button's current title (set the title first). No font means the default font. Plain buttons
// always centre their title; HoverButton paints it with the alignment given here.
void setAttributedTitle(QAbstractButton* button, const QColor& color, const std::optional<QFont>& font,
                        OrnTextAlignment alignment = OrnTextAlignment::center);
void setLinearGradientAttributedTitle(QAbstractButton* button, const std::optional<QFont>& font,
                                      OrnTextAlignment alignment, const QList<QColor>& colors,
                                      const QList<double>& location = {}, double angle = 0);
// The same, centred.
void setLinearGradientAttributedTitle(QAbstractButton* button, const std::optional<QFont>& font,
                                      const QList<QColor>& colors, const QList<double>& location = {},
                                      double angle = 0);

template <typename... Rest>
void setAttributedTitle(QAbstractButton*, const char*, Rest&&...) = delete;
template <typename... Rest>
void setAttributedTitle(QAbstractButton*, const QString&, Rest&&...) = delete;

namespace OrnButtonAction {
// Keeps the one connection that setAction made on a button; replaced by the next setAction.
void replace(QAbstractButton* button, const std::function<void(QAbstractButton*)>& action);
}  // namespace OrnButtonAction

// The button's target and action in one call: a click calls target's action (a member function taking the
// button, or nothing). A second call replaces the first; a destroyed target is not called.
template <typename Target, typename Action>
void setAction(QAbstractButton* button, Target* target, Action action) {
  static_assert(std::is_base_of_v<QObject, Target>, "the target is a QObject, so that its end is noticed");
  QPointer<Target> guard(target);
  OrnButtonAction::replace(button, [guard, action](QAbstractButton* sender) {
    if (!guard) return;
    if constexpr (std::is_invocable_v<Action, Target*, QAbstractButton*>) {
      std::invoke(action, guard.data(), sender);
    } else {
      std::invoke(action, guard.data());
    }
  });
}
