// Hands the attached shared area's job, lock and file control tables to
// their layers, with the guards of the attachment's mode. A single-user job
// hands nothing: its layers keep their single-user forms.
#pragma once

void shared_tables_attach();
// The layers let go of the tables (before the area is detached).
void shared_tables_detach();
