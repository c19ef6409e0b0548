#pragma once

#include <QObject>
#include <functional>

// Whether the desktop looks dark. Qt 6.4 cannot ask for the colour scheme, so the judgement is the
// application palette's window lightness, re-made when the theme or the application palette changes; tests
// (and a future Qt) can inject another judgement. Main thread only.
class OrnAppearance : public QObject {
  Q_OBJECT

 public:
  static OrnAppearance& shared();

  // The current judgement.
  static bool isDark();
  // Replaces the judgement; an empty function restores the palette's. Re-judges at once.
  static void setProvider(const std::function<bool()>& provider);

 signals:
  // Emitted when the judgement flips.
  void darkChanged(bool dark);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OrnAppearance();
  void reevaluate();

  std::function<bool()> provider_;
  bool lastDark_ = false;
};
