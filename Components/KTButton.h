#pragma once

#include <QColor>

#include "Components/KTBasicButton.h"

class QVariantAnimation;

// The series' filled button: a rounded background that cross-fades between "KTButtonNormalColor" and
// "KTButtonHoverColor" over 0.3 s on hover, with the title always in the other colour. It paints both
// itself, from its current size, so a button laid out after setup() still fills its whole rectangle, and
// the title comes from the toolkit's title channel, so a setAttributedTitle() by a screen or job stays. A
// disabled button is drawn faded.
// Looks like a plain push button until setup() runs. Main thread only.
class KTButton : public KTBasicButton {
  Q_OBJECT

 public:
  explicit KTButton(QWidget* parent = nullptr);
  explicit KTButton(const QString& text, QWidget* parent = nullptr);

  // Rounds the button with cornerRadius, fills it with "KTButtonNormalColor", styles the current title in
  // "KTButtonHoverColor" with "Font#14", centred, and clears the hover flag. Running it again restores the
  // same look (a running cross-fade is dropped).
  void setup(double cornerRadius) override;
  // Cross-fades the background towards the hover (true) or normal (false) colour, then recolours the
  // title to match.
  void updateBackground(bool isHover) override;
  void updateTitle(bool isHover) override;

  // The background colour shown now (mid-fade, a blend), invalid before setup().
  QColor backgroundColor() const;
  // The cross-fade, for whoever needs to drive it; null until the first hover change.
  QVariantAnimation* backgroundAnimation() const { return backgroundAnimation_; }
  bool isSetUp() const { return isSetUp_; }
  // The title as it is painted: cut short with an ellipsis where the button is too narrow for it.
  QString shownTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect titleArea() const;

  bool isSetUp_ = false;
  double cornerRadius_ = 0;
  QColor restingColor_;
  bool faded_ = false;
  QVariantAnimation* backgroundAnimation_ = nullptr;
};
