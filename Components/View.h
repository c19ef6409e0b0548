#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <utility>

// The plain base view of the screens: an optional background colour and a fixed set-up sequence. The
// hooks are virtual and run from create(), after construction, so that a subclass's overrides run (from a
// constructor C++ would reach only this class's empty versions). setupAppearance() follows the desktop's
// light or dark look (0 light, 2 dark) whenever it changes, never at creation. Main thread only.
class View : public QWidget {
  Q_OBJECT

 public:
  // Light and dark looks as setupAppearance() receives them.
  static constexpr int kAppearanceLight = 0;
  static constexpr int kAppearanceDark = 2;

  // The way to make a View or a subclass: constructs it, then runs setupUI, setupLayout,
  // setupDataSource, setupHandlers and setupDefaults in that order.
  template <typename T = View, typename... Args>
  static T* create(Args&&... args) {
    T* view = new T(std::forward<Args>(args)...);
    static_cast<View*>(view)->runSetup();
    return view;
  }

  // Use create(); a View made directly never runs its set-up hooks.
  explicit View(QWidget* parent = nullptr);

  std::optional<QColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const std::optional<QColor>& color);

  // Kept for screens that record a flip state; Qt's coordinates are always top-down, so it changes no
  // drawing.
  std::optional<bool> mIsFlipped;
  virtual bool isFlipped() const;

 protected:
  virtual void setupUI() {}
  virtual void setupLayout() {}
  virtual void setupDataSource() {}
  virtual void setupHandlers() {}
  virtual void setupDefaults() {}
  virtual void setupAppearance(int appearance) { Q_UNUSED(appearance); }

  void paintEvent(QPaintEvent* event) override;

 private:
  void runSetup();

  std::optional<QColor> backgroundColor_;
};
