// Lays out the demo installation's query data dictionary (QSQLDICT and its
// index QSQLKEYS: a customer file with two indexes and an orders file
// connected to it many to one), their data files with some records, and the
// query message file (QSQLERM) with texts of our own for the query message
// numbers.
//
// Usage: mkquerydemo DIR
#include <cstdio>
#include <map>
#include <string>

#include "support/query_data.h"
#include "support/query_dictionary.h"

// Works in three stages: the dictionary, then the data files with their keys, then the message
// texts. A stage that fails returns 1 at once and leaves the files of the earlier stages in DIR.
// The field positions declared for the dictionary must agree with the offsets used to build the
// records further down, since nothing here compares the two.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkquerydemo DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using Field = qrt_test::DictBuilder::Field;
  qrt_test::DictBuilder d;
  d.file("CUSTF", "IS", 60, ' ', ' ', "", ' ', 60);
  d.recn("CUSTOMER", "CUSTF", "Customers");
  d.field("CUSTF", Field{.name = "CUSTNO", .type = 'A', .length = 6, .heading = "Customer", .description = "Customer number"});
  d.field("CUSTF", Field{.name = "NAME", .type = 'A', .length = 30, .position = 6, .description = "Customer name"});
  // The stored size, not the length, decides where the next field goes: BALANCE has length 9 but
  // takes 4 bytes, 36 to 39, so JOINED starts at 40.
  d.field("CUSTF", Field{.name = "BALANCE", .type = '4', .length = 9, .decimals = 2, .position = 36, .storage = 4,
                         .description = "Balance owed"});
  d.field("CUSTF", Field{.name = "JOINED", .type = 'D', .length = 6, .position = 40, .default_list = false,
                         .storage = 4, .description = "Date joined"});
  d.indf("CUSTF", 1, "BYNUMBER", {"CUSTNO"});
  d.indf("CUSTF", 2, "BYNAME", {"NAME"});
  d.file("ORDF", "IS", 40, ' ', ' ', "", ' ', 40);
  d.recn("ORDERS", "ORDF", "Orders");
  d.field("ORDF", Field{.name = "ORDNO", .type = 'A', .length = 6, .description = "Order number"});
  d.field("ORDF", Field{.name = "CUSTNO", .type = 'A', .length = 6, .position = 6, .description = "Customer number"});
  d.field("ORDF", Field{.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 12, .storage = 4,
                        .description = "Order amount"});
  d.field("ORDF", Field{.name = "QTY", .type = '2', .length = 5, .position = 16, .storage = 2, .description = "Quantity"});
  d.indf("ORDF", 1, "BYORDER", {"ORDNO"});
  d.conn("ORDERS", "CUSTOMER", "ORDCUST", 1, 1, {{"CUSTNO", "CUSTNO"}});
  // VALUE is an expression over two fields of ORDF, and the order records get no bytes for it. The
  // first order stores 2600 in AMT, 26.00 with its two decimals, and 2 in QTY, which makes 52.00.
  d.vari("VALUE", '4', 12, 2, "AMT*QTY", "Order value");
  if (!d.write(dir)) {
    std::fprintf(stderr, "mkquerydemo: cannot write the dictionary in %s\n", dir.c_str());
    return 1;
  }
  // The data files: a header record of NULs, then the records; each key's
  // value is its record's byte offset.
  static const char* const kNames[] = {"Abbott", "Baker", "Carter", "Dawson", "Evans", "Fisher", "Grant",
                                       "Hughes", "Irving", "Jones", "Keller", "Lambert", "Moore", "Norris",
                                       "Owens", "Parker", "Quinn", "Reed", "Stone", "Turner", "Underwood",
                                       "Vaughan", "Walker", "Young"};
  // Starting with one record's length of NULs puts the first customer at offset 60 and the first
  // order at 40, so no key gets the value 0.
  std::string customers(60, '\0'), orders(40, '\0');
  std::vector<std::pair<std::string, int64_t>> by_number, by_name, by_order;
  int n = 0;
  // The names are in alphabetical order, so by_name fills in ascending key order, as by_number and
  // by_order do through their counters. A name added out of place would end that.
  for (const char* name : kNames) {
    ++n;
    char number[8];
    std::snprintf(number, sizeof number, "C%05d", n);
    // Taken before the record is appended, so it is the offset where this record starts: customer
    // 3 lands at 180.
    const int64_t at = static_cast<int64_t>(customers.size());
    customers += qrt_test::RecordBytes(60)
                     .text(0, number, 6)
                     .text(6, std::string(name) + " & Co", 30)
                     .number(36, 1000L * n + 50, 4)
                     .number(40, 200101 + n, 4)
                     .str();
    by_number.emplace_back(number, at);
    std::string key = std::string(name) + " & Co";
    // The key file is written with a key length of 30, so the name is padded with blanks to
    // exactly that.
    key.resize(30, ' ');
    by_name.emplace_back(key, at);
    for (int o = 1; o <= 2; ++o) {
      char order[8];
      // Two numbers per customer, without overlap: customer 1 gets R00003 and R00004, customer 2
      // gets R00005 and R00006, and the last order is R00050.
      std::snprintf(order, sizeof order, "R%05d", 2 * n + o);
      const int64_t oat = static_cast<int64_t>(orders.size());
      orders += qrt_test::RecordBytes(40)
                    .text(0, order, 6)
                    .text(6, number, 6)
                    .number(12, 2500L * o + 100 * n, 4)
                    .number(16, o + n % 3, 2)
                    .str();
      by_order.emplace_back(order, oat);
    }
  }
  // The key files carry the index names declared in the dictionary, and their key lengths are
  // those of the key fields. The first write that fails skips the rest.
  if (!qrt_test::write_file(dir + "/CUSTF", customers) || !qrt_test::write_file(dir + "/ORDF", orders) ||
      !qrt_test::write_key_file(dir + "/BYNUMBER", 6, by_number) ||
      !qrt_test::write_key_file(dir + "/BYNAME", 30, by_name) ||
      !qrt_test::write_key_file(dir + "/BYORDER", 6, by_order)) {
    std::fprintf(stderr, "mkquerydemo: cannot write the data files in %s\n", dir.c_str());
    return 1;
  }
  // Some texts pack several words end to end, three letters apiece: 50 holds five and 430 the
  // twelve months. A word of another length there would shift the ones after it.
  const std::map<int, std::string> texts = {
      {50, "SumAvgMinMaxPct"},
      {62, "Press a key"},
      {82, "Line"},
      {327, "User"},
      {328, "Date"},
      {329, "Page"},
      {330, "Report of"},
      {331, "Sorting"},
      {332, "Selecting"},
      {333, "Level"},
      {334, "Group count"},
      {335, "Total count"},
      {336, "Sequence"},
      {337, "Demo query report"},
      {338, "Reading the records"},
      {343, "Press a key for the next page, F10 to stop"},
      {345, "Press a key to go on"},
      {356, "No records were selected"},
      {357, "The report reached its line limit"},
      {358, "The report reached its record limit"},
      {362, "Item not found"},
      {386, "Condition not understood"},
      {407, "Output file exists"},
      {413, "The query stopped in"},
      {416, "the query program"},
      {417, "the report driver"},
      {418, "the report lines"},
      {419, "the file handling"},
      {430, "JanFebMarAprMayJunJulAugSepOctNovDec"},
      {484, "Out of memory"},
      {485, "Mail-merge file not found"},
      {503, "The output file exists: the query is not run"},
      {515, "Bad mail-merge reference"},
      {517, "Report file"},
      {684, "Clause"},
      {751, "Cannot open the file"},
      {797, "The output file and its index do not agree"},
      {831, "No records"},
      {859, "Picture variable missing"},
      {860, "Picture variable unusable"},
      {879, "Dictionary"},
      {880, "Query"},
  };
  if (!qrt_test::write_query_messages(dir + "/QSQLERM", texts)) {
    std::fprintf(stderr, "mkquerydemo: cannot write %s/QSQLERM\n", dir.c_str());
    return 1;
  }
  return 0;
}
