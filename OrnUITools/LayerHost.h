#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "OrnUITools/Layer.h"

// Shows a widget's layer: paints it on each paint event before the widget paints itself, turns its opacity
// and shadow into graphics effects, and clips child widgets to rounded bounds through a mask (the only way Qt
// clips children). One per widget, as a child object of it.
class LayerHost : public QObject {
  Q_OBJECT

 public:
  // The widget's layer, or null when it was never made layer-backed.
  static std::shared_ptr<Layer> layer(const QWidget* widget);
  // Makes the widget layer-backed: its layer, made now (a plain one) when it has none.
  static std::shared_ptr<Layer> ensureLayer(QWidget* widget);
  // Replaces the widget's layer.
  static void setLayer(QWidget* widget, const std::shared_ptr<Layer>& layer);

  void layerChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit LayerHost(QWidget* widget);
  static LayerHost* of(const QWidget* widget);
  void attach(const std::shared_ptr<Layer>& layer);
  void updateEffects();
  void updateMask();

  QWidget* widget_;
  std::shared_ptr<Layer> layer_;
  bool maskSet_ = false;
  bool inUpdate_ = false;
};
