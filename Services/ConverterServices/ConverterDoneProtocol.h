#pragma once

// Told, on any thread, once a converted file has been stored; the converting screen shows the done badge.
class ConverterDoneProtocol {
 public:
  virtual ~ConverterDoneProtocol() = default;
  virtual void converterDone() = 0;
};
