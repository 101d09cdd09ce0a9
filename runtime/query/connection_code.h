// Connection code: the lines the report driver places before the read of a
// connected FROM file. The connected file's key fields are set from the
// current record of the file it is connected from (pairs of a source field
// and a target key field of the CONN record), a many-to-one file is read
// again only when one of those values changed, a connection condition says
// when the connection applies at all, and a file connected to itself is
// walked depth first with an explicit key stack.
//
// The key stack KQKSTK$ holds 100 characters: each level below the roots
// takes the packed index key of the record it came from, and a walk deeper
// than that stops with run-time error 14 instead of going on with a cut
// key. During a walk the variables "O" + a target's name hold the target
// values the records of the level being read must have; the roots are the
// records with the first record's targets (below a record of an earlier
// file, the first of its children). A later file is walked only when its
// own connection's targets follow, in its index, the fields its parent
// file's connection sets.
#pragma once

#include <cstdint>
#include <string>

// The connection test and key line of FROM file n connected from file
// from: with_test adds, for many-to-one kinds, the test that skips the read
// while the values are unchanged. Returns 1 when it opened a conditional
// block (the caller closes it with ELSE, the zero-record GOSUB and END IF).
int qSQLsetconn(int from, int n, bool with_test);
// Whether file n's connection test is open (kinds 1 and 4 with a real
// access path): the driver closes it after the read.
bool qSQLconntest(int n);
// The condition of the one-to-many connection out of FROM file source,
// entered at line as a jump to target when it fails; nothing when that
// connection has no condition.
bool qSQL_OneManyHasCondition(int source);
void qSQL_OneManyConditional(int source, uint16_t line, uint16_t target);

// A one-to-many file read by record number (access 99) is a linked list:
// each record's link field (named by its FILE record) points at the next.
// Without a link field the compile ends with query error 378. A JASPIN
// file's list starts at a header record: the record the connection points
// at gives the first record's pointer, kept in KQFPTR (negated once the
// first record is read), and the list ends where it comes back to that
// record or at a pointer of 0.
bool qSQLlinkedlist(int rec);
bool qSQLjaspinlist(int rec);
// The link field's generated variable of linked-list file rec.
std::string qSQLlinkfield(int rec);
// After the first read of a JASPIN list: the header record passed for the
// first record, read_line being the line of the read call.
void qSQLjaspinfirst(int rec, uint16_t read_line);

// Parse time: the fields of the walked file's connection to itself join
// the field table; file 1 walked is read through that connection's index.
void qSQLrecursive_fields();
// The recursive file of the query: the last one-to-many file (file 1 when
// there is none) when it has a one-to-many connection to itself through the
// index it is read by; 0 when there is none.
int qSQLrecursive();
// Whether target is a field that the connection of later file rec to
// itself sets, rec being walked: below the roots its records belong to the
// record above them, not to the parent file's record.
bool qSQLwalktarget(int rec, const std::string& target);
// The walk of the recursive file r. Before the loop: the string
// variables of the levels (qSQLRecursiveInit). After its first read: the
// roots' targets (qSQLRecursiveRoots). After every read, where read-next
// comes back: the return to the parent when a level is done, and the end
// of the roots, for r = 1 (qSQLPopStack; its jump to the read-next line
// next_read is entered by qSQLPopTarget). Before the read-next blocks, for
// an accepted record: the descent to its children (qSQLPushStack),
// first_read being the line of r's read call.
void qSQLRecursiveInit();
void qSQLRecursiveRoots();
void qSQLPopStack();
void qSQLPopTarget(uint16_t next_read);
void qSQLPushStack(uint16_t first_read);
// A later file r walked below its parent record of the file it is connected
// from: after its first read, the placeholder of the jump that ends a
// descent without children (qSQLDescentEnd); after its read-next call the
// test that the level is done and, inside the driver's "IF KQERR=2 THEN",
// the return to the parent record and its read-next at next_read
// (qSQLPopNested; the caller closes the block).
void qSQLDescentEnd();
void qSQLPopNested(uint16_t next_read);
