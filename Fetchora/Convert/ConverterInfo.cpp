/*
 * Each accessor copies a member in or out while holding the job's mutex, so a caller never works
 * on a field that another thread is writing. The update calls instead run the caller's change on
 * the live member under that same lock.
 */
#include "ConverterInfo.h"

#include <utility>

ConverterInfo::ConverterInfo(qint64 converterID) : converterID_(converterID) {}

MediaCodecInfo ConverterInfo::sourceCodecInfo() const {
  // The copy is made while the lock is held, so the value the caller gets stays whole after the
  // lock is released.
  std::lock_guard lock(mutex_);
  return sourceCodecInfo_;
}

void ConverterInfo::setSourceCodecInfo(const MediaCodecInfo& info) {
  std::lock_guard lock(mutex_);
  sourceCodecInfo_ = info;
}

MediaCodecInfo ConverterInfo::targetCodecInfo() const {
  std::lock_guard lock(mutex_);
  return targetCodecInfo_;
}

void ConverterInfo::setTargetCodecInfo(const MediaCodecInfo& info) {
  std::lock_guard lock(mutex_);
  targetCodecInfo_ = info;
}

MediaFileInfo ConverterInfo::sourceMediaInfo() const {
  std::lock_guard lock(mutex_);
  return sourceMediaInfo_;
}

void ConverterInfo::setSourceMediaInfo(const MediaFileInfo& info) {
  std::lock_guard lock(mutex_);
  sourceMediaInfo_ = info;
}

MediaFileInfo ConverterInfo::targetMediaInfo() const {
  std::lock_guard lock(mutex_);
  return targetMediaInfo_;
}

void ConverterInfo::setTargetMediaInfo(const MediaFileInfo& info) {
  std::lock_guard lock(mutex_);
  targetMediaInfo_ = info;
}

// Holding the lock across the whole change keeps other threads from writing between the change's
// read and its write.
void ConverterInfo::updateTargetCodecInfo(const std::function<void(MediaCodecInfo&)>& change) {
  std::lock_guard lock(mutex_);
  change(targetCodecInfo_);
}

void ConverterInfo::updateTargetMediaInfo(const std::function<void(MediaFileInfo&)>& change) {
  std::lock_guard lock(mutex_);
  change(targetMediaInfo_);
}

// Hands out a copy of the handler, so the caller runs it after the lock is released.
ConverterInfo::StartHandler ConverterInfo::startHandler() const {
  std::lock_guard lock(mutex_);
  return startHandler_;
}

void ConverterInfo::setStartHandler(StartHandler handler) {
  StartHandler previous;  // released outside the lock: it may own things that come back here
  {
    std::lock_guard lock(mutex_);
    // std::exchange moves the new handler in and hands the old one to previous, in one step under
    // the lock; previous is destroyed when the function returns, after the block has unlocked.
    previous = std::exchange(startHandler_, std::move(handler));
  }
}

ConverterInfo::CancelHandler ConverterInfo::cancelHandler() const {
  std::lock_guard lock(mutex_);
  return cancelHandler_;
}

// Same order as setStartHandler().
void ConverterInfo::setCancelHandler(CancelHandler handler) {
  CancelHandler previous;  // released outside the lock: it may own things that come back here
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(cancelHandler_, std::move(handler));
  }
}

ConverterInfo::ResultHandler ConverterInfo::resultHandler() const {
  std::lock_guard lock(mutex_);
  return resultHandler_;
}

// Same order as setStartHandler().
void ConverterInfo::setResultHandler(ResultHandler handler) {
  ResultHandler previous;  // released outside the lock: it may own things that come back here
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(resultHandler_, std::move(handler));
  }
}

double ConverterInfo::sourceDurationSeconds() const {
  std::lock_guard lock(mutex_);
  return sourceDurationSeconds_;
}

void ConverterInfo::setSourceDurationSeconds(double seconds) {
  std::lock_guard lock(mutex_);
  sourceDurationSeconds_ = seconds;
}

QString ConverterInfo::failureText() const {
  std::lock_guard lock(mutex_);
  return failureText_;
}

void ConverterInfo::setFailureText(const QString& text) {
  std::lock_guard lock(mutex_);
  failureText_ = text;
}

int ConverterInfo::failureSignal() const {
  std::lock_guard lock(mutex_);
  return failureSignal_;
}

void ConverterInfo::setFailureSignal(int signal) {
  std::lock_guard lock(mutex_);
  failureSignal_ = signal;
}

std::optional<bool> ConverterInfo::outputHasPicture() const {
  std::lock_guard lock(mutex_);
  return outputHasPicture_;
}

void ConverterInfo::setOutputHasPicture(std::optional<bool> picture) {
  std::lock_guard lock(mutex_);
  outputHasPicture_ = picture;
}
