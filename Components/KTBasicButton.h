#pragma once

#include <QPushButton>

class QEnterEvent;

// A push button that follows the pointer: the pointing hand and the hover look while it is active
// (status true), the not-allowed cursor and no hover look while it is not. Screens and jobs write status
// to freeze a button while an answer is pending; the write itself changes nothing on screen, it takes
// effect at the next entry or exit. Main thread only.
class KTBasicButton : public QPushButton {
  Q_OBJECT

 public:
  explicit KTBasicButton(QWidget* parent = nullptr);
  explicit KTBasicButton(const QString& text, QWidget* parent = nullptr);

  bool isHover() const { return isHover_; }
  void setIsHover(bool hover) { isHover_ = hover; }
  bool status() const { return status_; }
  void setStatus(bool status) { status_ = status; }

  // Styles the button once its size is known. Only the filled button gives it a meaning.
  virtual void setup(double cornerRadius);
  // Hover hooks, empty here.
  virtual void updateBackground(bool isHover);
  virtual void updateTitle(bool isHover);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isHover_ = false;
  bool status_ = true;
};
