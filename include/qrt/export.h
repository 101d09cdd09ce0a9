// The mark of a run-time name that the framework library and the libraries
// a job loads may bind to. The run-time is compiled with hidden visibility;
// only the names so marked leave it.
#pragma once

#define QRT_EXPORT __attribute__((visibility("default")))
