// Lays out the demo installation's query data dictionary (QSQLDICT and its
// index QSQLKEYS: a customer file with two indexes and an orders file
// connected to it many to one) and the query message file (QSQLERM) with
// texts of our own for the query message numbers.
//
// Usage: mkquerydemo DIR
#include <cstdio>
#include <map>
#include <string>

#include "support/query_dictionary.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkquerydemo DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using Field = qrt_test::DictBuilder::Field;
  qrt_test::DictBuilder d;
  d.file("CUSTF", "IS", 60);
  d.recn("CUSTOMER", "CUSTF", "Customers");
  d.field("CUSTF", Field{.name = "CUSTNO", .type = 'A', .length = 6, .heading = "Customer", .description = "Customer number"});
  d.field("CUSTF", Field{.name = "NAME", .type = 'A', .length = 30, .position = 6, .description = "Customer name"});
  d.field("CUSTF", Field{.name = "BALANCE", .type = '4', .length = 9, .decimals = 2, .position = 36, .storage = 4,
                         .description = "Balance owed"});
  d.field("CUSTF", Field{.name = "JOINED", .type = 'D', .length = 6, .position = 40, .default_list = false,
                         .storage = 4, .description = "Date joined"});
  d.indf("CUSTF", 1, "BYNUMBER", {"CUSTNO"});
  d.indf("CUSTF", 2, "BYNAME", {"NAME"});
  d.file("ORDF", "IS", 40);
  d.recn("ORDERS", "ORDF", "Orders");
  d.field("ORDF", Field{.name = "ORDNO", .type = 'A', .length = 6, .description = "Order number"});
  d.field("ORDF", Field{.name = "CUSTNO", .type = 'A', .length = 6, .position = 6, .description = "Customer number"});
  d.field("ORDF", Field{.name = "AMT", .type = '4', .length = 9, .decimals = 2, .position = 12, .storage = 4,
                        .description = "Order amount"});
  d.field("ORDF", Field{.name = "QTY", .type = '2', .length = 5, .position = 16, .storage = 2, .description = "Quantity"});
  d.indf("ORDF", 1, "BYORDER", {"ORDNO"});
  d.conn("ORDERS", "CUSTOMER", "ORDCUST", 1, 1, {{"CUSTNO", "CUSTNO"}});
  d.vari("VALUE", '4', 12, 2, "AMT*QTY", "Order value");
  if (!d.write(dir)) {
    std::fprintf(stderr, "mkquerydemo: cannot write the dictionary in %s\n", dir.c_str());
    return 1;
  }
  const std::map<int, std::string> texts = {
      {50, "SumAvgMinMaxPct"},
      {62, "Press a key"},
      {82, "Line"},
      {327, "Page"},
      {328, "Date"},
      {329, "Time"},
      {330, "Report of"},
      {331, "Sorting"},
      {332, "Sorted"},
      {333, "Totals"},
      {334, "Count"},
      {335, "Records"},
      {336, "Group total"},
      {337, "Grand total"},
      {338, "Reading"},
      {343, "Query parameters"},
      {345, "Enter a value"},
      {356, "Records read"},
      {357, "Records selected"},
      {358, "Report ended"},
      {362, "Item not found"},
      {386, "Condition not understood"},
      {407, "Output file exists"},
      {413, "Value too long"},
      {416, "Not a number"},
      {417, "Not a date"},
      {418, "Not a time"},
      {419, "Value out of range"},
      {430, "Query stopped"},
      {484, "Out of memory"},
      {485, "Mail-merge file not found"},
      {503, "Downloading"},
      {515, "Bad mail-merge reference"},
      {517, "Report file"},
      {684, "Clause"},
      {751, "Cannot open the file"},
      {797, "Download failed"},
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
