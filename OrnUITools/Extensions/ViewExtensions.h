#pragma once

#include <QColor>
#include <QSizeF>
#include <functional>
#include <memory>

#include "OrnUITools/Layer.h"
#include "OrnUITools/TimingFunction.h"

class QWidget;

// View styling on any widget. The style lives in the widget's layer (see Layer and LayerHost), painted under
// the widget's own painting.

// The widget's layer, or null when it is not layer-backed.
std::shared_ptr<Layer> layer(const QWidget* view);
// Makes the widget layer-backed and returns its layer.
std::shared_ptr<Layer> setWantsLayer(QWidget* view);

// Background colour with the corner radius and clipping on; on a shape-layer widget only the shape's fill.
void setBackground(QWidget* view, const QColor& color, double cornerRadius = 0);
// Uniform rounding with clipping on.
void setCornerRadius(QWidget* view, double radius);
// Rounding per corner (see OrnUITool::setCornerRadius).
void setCornerRadius(QWidget* view, double topLeftRadius, double topRightRadius, double bottomRightRadius,
                     double bottomLeftRadius);
void setBorder(QWidget* view, double borderWidth, const QColor& borderColor, double radius = 0);
// A layer shadow whose strength is the colour's alpha, following the layer's rounded corners (a radius above
// half the shorter side is taken as half of it). Clipping is switched off so the shadow shows. Never put a
// shadow on a widget that contains the video view: effects render through an offscreen pixmap.
void addShadow(QWidget* view, const QColor& color, double blurRadius, const QSizeF& offset);

// Runs animations in a group with that duration and curve (changes go through AnimationContext::animate),
// then completion. The view itself plays no part.
void animation(QWidget* view, double seconds, TimingFunctionName timingFunction,
               const std::function<void()>& animations, const std::function<void()>& completion = {});

template <typename... Rest>
void setBackground(QWidget*, const char*, Rest&&...) = delete;
template <typename... Rest>
void setBackground(QWidget*, const QString&, Rest&&...) = delete;
template <typename... Rest>
void setBorder(QWidget*, double, const char*, Rest&&...) = delete;
