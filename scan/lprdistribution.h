#pragma once
// Putting copies of a saved page into the LPR queue: the server record of a server number,
// the distribution by paper size, and one private copy of a file per queued job.

#include <cstdint>

#include "settings/lprrecords.h"
#include "settings/scanparam.h"

class CAppState;

// The record of the n-th configured (non-empty) server slot, counting from 0; all zero when
// fewer servers are configured.
divFTPserverList GetLprServerEntry(const CAppState& app, int n);

// The size class of a page (0 for A0 down to 4 for A4 and smaller) by its shorter side in
// tenths of a millimetre against the widths of rows 0 to 4 of the paper-size table in use.
int LprSizeClass(const CAppState& app, uint32_t width01mm, uint32_t length01mm);

// Queues the page of `job` (its file to send) once per distribution row whose copy count for
// the page's size class is above 0, each with its own private copy.
void QueueLprJobs(CAppState& app, const lprPrintSettings& lpr, uint32_t width01mm, uint32_t length01mm,
                  ftpQueryList job);

// The LPR copies of a scanned page by the distribution settings: by paper size
// (QueueLprJobs) or the common copies on the common server.
void QueueLprCopies(CAppState& app, const lprPrintSettings& lpr, uint32_t width01mm, uint32_t length01mm,
                    ftpQueryList job);

// Copies the file to send of `job` to a new "ftptemp" file in the temporary work folder and
// queues the job with that copy and `copies`. False (nothing queued, no copy left) when the
// copy failed.
bool QueueLprCopyOf(CAppState& app, ftpQueryList job, int copies);
