// The CF call package's process state, for the framework's own tests: the
// disconnect-on-error flag, the current request's texts and context record,
// and the first-call flag of the component role.
#pragma once

// Back to the state at start-up.
void reset_cf_package();
