#pragma once
#include <QString>

// Texts of the download window.

// A size: below 1025 bytes in bytes ("0 B", "1.024 B"), below 1048577 in
// kilobytes, below 1073741825 in megabytes, else in gigabytes; a kilobyte is
// 1024 bytes. Rounded up, never below the size: below 100 units with one
// decimal ("2,9 MB" for 3,000,000 bytes) unless whole. Dutch number format:
// thousands grouped with ".", decimals after ",".
QString formatSize(qint64 bytes);

// received + " van " + total + " (" + percentage + "%)"; 0% while the total is 0.
QString transferText(qint64 received, qint64 total);

// Whole percent received, 0 to 100; 0 while the total is 0.
int percentReceived(qint64 received, qint64 total);

// Bytes per second in the size format followed by "/s"; "0 B/s" before
// any time has passed.
QString speedText(qint64 received, qint64 elapsedMs);

// A duration as "hh:nn:ss".
QString clockText(qint64 ms);

// Elapsed time × bytes still missing ÷ bytes received, as "hh:nn:ss";
// empty while nothing has been received.
QString remainingText(qint64 elapsedMs, qint64 received, qint64 total);
