// The writers' commands: cisam_write, icobol_write, bbx_write, tb_write and
// vision_write, each a call of writer_main with its format's name.
//
//   <format>_write [switches] OUT...    (C-ISAM and ICOBOL: INDEX DATA; the others: FILE)
//
// Records come from --input FILE, one a line: the keys, then the data (or,
// for BBx and Thoroughbred, the fields), separated by tabs, with \xNN for
// any byte; or from --random N [--seed S] [--data-length L] (see
// random_records.h). --deleted R marks record R (from 1) deleted.
// Keys: --key LEN[+LEN...] (repeated, one per key; C-ISAM and BBx take
// parts), --dups K (key K may repeat).
// Format switches: --node-size (C-ISAM), --record-length (C-ISAM, ICOBOL),
// --variant, --variant-byte, --end-entry, --index-variant-byte,
// --index-record-length (ICOBOL), --part-list, --raw-size (BBx, TB),
// --count, --header-key-length (TB), --block-size, --long-header,
// --max-length, --compress, --no-prefix, --no-spanning, --block-gap (Vision).
// Damage: --truncate-at N, --truncate-data-at N, --depth N, --key-count N,
// --overfull, --pointer-outside, --link-loop, --run-past-max,
// --prefix-past-key.
#pragma once

#include <string>

namespace foreign_writer {

int writer_main(const std::string& format, int argc, char** argv);

}  // namespace foreign_writer
