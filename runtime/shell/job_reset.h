// A job back to the state it starts with, for a fresh job within one process
// (the test fixtures build every job this way): the workspace given back,
// every layer's record reset bottom up, the settings table emptied, the
// job's hot keys, program name, key and edit buffer forgotten, and the
// layers' hooks filled.
#pragma once

void job_reset();
