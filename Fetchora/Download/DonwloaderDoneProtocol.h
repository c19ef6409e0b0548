#pragma once

// Told by the download job once a finished download is recorded. Fetchora itself never calls it.
class DonwloaderDoneProtocol {
 public:
  virtual ~DonwloaderDoneProtocol() = default;
  virtual void downloadDone() = 0;
};
