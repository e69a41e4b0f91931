// Internals of librrd shared between its sources; not part of the interface.
#ifndef RRD_P_H
#define RRD_P_H

#include "rrd.h"

// Grows the capacity of an owned frame to at least `capacity` bytes and
// places the image so that the blocks behind a header of `header` bytes are
// aligned. When `keep` > 0 the first `keep` bytes of the old image are
// carried over into a new allocation; otherwise a growing buffer does not
// keep its contents. A frame that already has room keeps its bytes (they move
// with the image). Returns 0, or -1 when memory cannot be had: the frame then
// has no buffer and capacity 0.
int rrd_frame_grow_internal(RRD_FRAME* fr, int64_t capacity, int header, int64_t keep);

#endif // RRD_P_H
