// The monitor's actions that change an installation: signals to one job
// (delete, interrupt, terminate) with the freeing of what a deleted job
// held, the freeing of one lock entry, and the removal of the installation.
#pragma once

void delete_job();
void inter_job();
void term_job();
void delete_lock();
void kill_rt();
