// Built only by the test that expects it to fail: a services file that reaches for a screen's row.
#include "Controllers/Downloader/DownloadingCellView.h"
