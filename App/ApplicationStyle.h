#pragma once

#include <QProxyStyle>

// The platform's own style, but the pictures of the menu bar's overflow button are read only when that
// button is first drawn. Reading the first PNG makes Qt load every image-format plugin it has, and every
// menu bar asks for those pictures when it is made, so without this the first window waits for plugins
// that it never uses.
class ApplicationStyle : public QProxyStyle {
 public:
  ApplicationStyle();

  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};
