// M47 queue files: a first-in first-out queue of fixed-size records in a
// logical file of type "Q", shared by the jobs that append with $ENQUEUE
// and take the oldest entry with $DEQUEUE, every statement under the
// logical file's key lock over the header record.
//
// The queue holds records 0 to C - 1 of R bytes from byte S of the file
// (record n at S + n x R); integers big-endian and signed. Record 0's first
// 32 bytes are the header:
//   0-1   magic -30            2-5   tail, the newest entry (-1 empty)
//   6-9   head, the oldest     10-13 count of entries
//   14-17 capacity C           18-19 sequence of the newest entry (16 bits)
//   20-21 wrap: 1 while the tail has wrapped behind the head
//   22-31 zero
// Record 1 is a guard whose first 4 bytes stay 0; records 2 to C - 1 are the
// ring. A free slot has 0 in its first 4 bytes, an occupied one the marker
// -31, its sequence number, then bytes 5 to L of the string written and
// zeros. At most C - 3 entries are held.
//
// An append writes its slot before the header, and a take checks its slot
// before it writes the header and then frees the slot, so that a refused
// operation (81) writes nothing and a counted entry is always written. A job
// killed between the two writes leaves a slot with the marker outside the
// counted entries (behind the tail, or before the head); such a slot counts
// as free for the check and for the next append, which writes over it, so
// a queue is whole after a kill at any point. A slot outside the entries
// holding anything else, or a written guard record, is damage (81).
#pragma once

#include <cstdint>

// Results besides 0: kQueueBadLength 36, kQueueDamaged 81, kQueueFull 82,
// kNotAQueue 86 (statement layer), kQueueEmpty 114, and -1 for a failed
// seek, read or write.
constexpr int kQueueBadLength = 36, kQueueDamaged = 81, kQueueFull = 82, kNotAQueue = 86, kQueueEmpty = 114;

int M47_Enqueue(int fd, int64_t start, unsigned char* record, int length, int reclen);
int M47_Dequeue(int fd, int64_t start, unsigned char* target, int capacity, int reclen);
int M47_QCheck(int fd, int64_t start, int reclen);
int M47_QInitRec0(int fd, int64_t start, int capacity);

// $DEQUEUE (sub-operation 9) and $ENQUEUE (14): the logical file in the
// accumulator, the record string in strA; the status into the accumulator.
void uM47queue(int sub);
