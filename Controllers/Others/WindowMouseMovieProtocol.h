#pragma once

// A window's content that hides its controls while the pointer rests and shows them when it moves.
class WindowMouseMovieProtocol {
 public:
  virtual ~WindowMouseMovieProtocol() = default;
  virtual void hideWindow() {}
  virtual void showWindow() {}
};
