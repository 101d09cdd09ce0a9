// Connected files in the query reports: orders reaching their customer
// many to one (by one field or two, with a condition), customers followed
// by their orders one to many, WHERE parts tested after the file that
// delivers their fields, and a file connected to itself walked depth first.
#include "support/query_report.h"

namespace {

using qrt_test::Customer;
using qrt_test::DictBuilder;
using qrt_test::QueryReport;

struct Order {
  std::string number, customer, region;
  int64_t quantity = 0;
};

class ReportConnections : public QueryReport {
 protected:
  static constexpr int kOrder = 16;  // number 6, customer 6, region 2, quantity 2

  // The customers' dictionary with ORDERS (index 1 by number, index 2 by
  // customer and number) and the connections a test gives.
  static DictBuilder orders_dictionary() {
    DictBuilder d = dictionary();
    d.file("ORDF", "IS", kOrder, ' ', ' ', "", ' ', kOrder);
    d.recn("ORDERS", "ORDF", "Orders");
    d.field("ORDF", {.name = "ORDNO", .type = 'A', .length = 6, .position = 0});
    d.field("ORDF", {.name = "OCUST", .type = 'A', .length = 6, .position = 6});
    d.field("ORDF", {.name = "OREGION", .type = 'A', .length = 2, .position = 12});
    d.field("ORDF", {.name = "OQTY", .type = '2', .length = 5, .position = 14, .storage = 2});
    d.indf("ORDF", 1, "ORDNUM", {"ORDNO"});
    d.indf("ORDF", 2, "ORDCUST", {"OCUST", "ORDNO"});
    return d;
  }
  void write_orders(const std::vector<Order>& rows) {
    std::string bytes(kOrder, '\0');
    std::vector<std::pair<std::string, int64_t>> numbers, customers;
    for (const Order& o : rows) {
      const int64_t at = static_cast<int64_t>(bytes.size());
      bytes += qrt_test::RecordBytes(kOrder)
                   .text(0, o.number, 6)
                   .text(6, o.customer, 6)
                   .text(12, o.region, 2)
                   .number(14, o.quantity, 2)
                   .str();
      numbers.emplace_back(DictBuilder::pad(o.number, 6), at);
      customers.emplace_back(DictBuilder::pad(o.customer, 6) + DictBuilder::pad(o.number, 6), at);
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("ORDF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("ORDNUM"), 6, numbers));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("ORDCUST"), 12, customers));
  }
  void SetUp() override {
    QueryReport::SetUp();
    write_customers({{"C1", "Adams", "N", 100}, {"C2", "Baker", "S", 200}, {"C3", "Clark", "N", 300}});
    write_orders({{"O1", "C2", "S", 5}, {"O2", "C1", "N", 0}, {"O3", "C1", "N", 7}, {"O4", "C9", "N", 1},
                  {"O5", "C2", "N", 2}, {"O6", "C2", "S", 3}});
  }
  // "ORDNO NAME" lines.
  static std::string order_line(const std::string& order, const std::string& name) {
    return line({{3, order}, {10, name}});
  }
};

// Each order shows its customer's name, blank where none matches: by the
// customer number alone, by region and number, and under a condition that
// the order's quantity be positive.
TEST_F(ReportConnections, ManyToOneGivesEachOrderItsCustomer) {
  struct Case {
    const char* what;
    int index, kind;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string condition;
    std::vector<const char*> names;  // of O1 to O6
  } cases[] = {
      {"one field", 1, 1, {{"OCUST", "CUSTNO"}}, "", {"Baker", "Adams", "Adams", "", "Baker", "Baker"}},
      {"two fields", 2, 1, {{"OREGION", "REGION"}, {"OCUST", "CUSTNO"}}, "", {"Baker", "Adams", "Adams", "", "", "Baker"}},
      {"condition", 1, 1, {{"OCUST", "CUSTNO"}}, "OQTY>0", {"Baker", "", "Adams", "", "Baker", "Baker"}},
      // Partial: the first customer of the region from the number on.
      {"partial", 2, 4, {{"OREGION", "REGION"}, {"OCUST", "CUSTNO"}}, "", {"Baker", "Adams", "Adams", "", "Clark", "Baker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DictBuilder d = orders_dictionary();
    d.conn("ORDERS", "CUST", "ORDCUS", c.index, c.kind, c.pairs, c.condition);
    write_dictionary(d);
    ASSERT_EQ(query("LIST ORDNO NAME FROM ORDERS, CUST"), 77) << block();
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += order_line("O" + std::to_string(i + 1), c.names[static_cast<std::size_t>(i)]);
    EXPECT_EQ(report_body(), expected);
    EXPECT_TRUE(range_empty());
    expect_program_relists("LIST ORDNO NAME FROM ORDERS, CUST");
  }
}

// The customer is read again only when a connection value changed: the
// test of both values joined by OR comes before the key line, and the read
// and the test's END IF after it.
TEST_F(ReportConnections, TheConnectedFileIsReadOnlyWhenAValueChanged) {
  DictBuilder d = orders_dictionary();
  d.conn("ORDERS", "CUST", "ORDCUS", 2, 1, {{"OREGION", "REGION"}, {"OCUST", "CUSTNO"}});
  write_dictionary(d);
  ASSERT_EQ(generate("LIST ORDNO NAME FROM ORDERS, CUST"), 0) << block();
  const std::string driver = lines_of(listing(51000, 51999), 51000, 51999);
  const std::size_t test = driver.find(" THEN \n");
  ASSERT_NE(test, std::string::npos) << driver;
  const std::size_t start = driver.rfind('\n', test) + 1;
  const std::string test_line = driver.substr(start, test - start);
  EXPECT_NE(test_line.find("IF KQ_B"), std::string::npos) << test_line;
  EXPECT_NE(test_line.find("<>KQ_A"), std::string::npos) << test_line;
  EXPECT_NE(test_line.find(" OR "), std::string::npos) << test_line;
  std::istringstream after(driver.substr(test + 7));
  std::string key, set, read, end;
  std::getline(after, key);
  std::getline(after, set);
  std::getline(after, read);
  std::getline(after, end);
  EXPECT_NE(key.find(" LET KQ_B"), std::string::npos) << key;
  EXPECT_NE(key.find("\\ KQ_B"), std::string::npos) << key;
  EXPECT_NE(set.find("LET KQL0=1"), std::string::npos) << set;
  EXPECT_NE(read.find("GOSUB 55"), std::string::npos) << read;
  EXPECT_NE(end.find("END IF"), std::string::npos) << end;
  uERASEall();
}

// Customers followed by their orders: the key's second field (the order
// number) starts afresh for each customer, so C2's O1 is found after C1's
// O3; a customer without orders prints once with blank order fields.
TEST_F(ReportConnections, OneToManyPutsTheChildrenAfterTheirParent) {
  DictBuilder d = orders_dictionary();
  d.conn("CUST", "ORDERS", "CUSORD", 2, 2, {{"CUSTNO", "OCUST"}});
  write_dictionary(d);
  ASSERT_EQ(query("LIST NAME ORDNO FROM CUST, ORDERS"), 77) << block();
  auto row = [](const char* name, const char* order) { return line({{3, name}, {24, order}}); };
  EXPECT_EQ(report_body(), row("Adams", "O2") + row("Adams", "O3") + row("Baker", "O1") + row("Baker", "O5") +
                               row("Baker", "O6") + row("Clark", ""));
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST NAME ORDNO FROM CUST, ORDERS");
}

// Orders followed by their lines through a linked list: the order points
// at its first line by record number, each line's link at the next, and 0
// ends the list; an order pointing at nothing prints once.
TEST_F(ReportConnections, OneToManyThroughALinkedListFollowsTheLinks) {
  DictBuilder d = dictionary();
  d.file("OWNF", "UN", 8);
  d.recn("OWN", "OWNF", "Own orders");
  d.field("OWNF", {.name = "ONO", .type = 'A', .length = 6, .position = 0});
  d.field("OWNF", {.name = "OFIRST", .type = '2', .length = 5, .position = 6, .storage = 2});
  // Records numbered from 1, each at its number times the length.
  d.file("LINEF", "UN", 12, ' ', ' ', "LNEXT", ' ', 0, 0, 'Y');
  d.recn("LINES", "LINEF", "Order lines");
  d.field("LINEF", {.name = "LTEXT", .type = 'A', .length = 10, .position = 0});
  d.field("LINEF", {.name = "LNEXT", .type = '2', .length = 5, .position = 10, .storage = 2});
  d.conn("OWN", "LINES", "OWNLINE", 99, 2, {{"OFIRST", "KQR"}});
  write_dictionary(d);
  auto own = [](const std::string& number, int first) {
    return qrt_test::RecordBytes(8).text(0, number, 6).number(6, first, 2).str();
  };
  auto link = [](const std::string& text, int next) {
    return qrt_test::RecordBytes(12).text(0, text, 10).number(10, next, 2).str();
  };
  ASSERT_TRUE(qrt_test::write_file(in_data("OWNF"), own("P1", 3) + own("P2", 2) + own("P3", 0)));
  ASSERT_TRUE(qrt_test::write_file(in_data("LINEF"), link("L1b", 0) + link("L2a", 0) + link("L1a", 1)));
  const std::string q = "LIST ONO LTEXT FROM OWN LINES";
  ASSERT_EQ(query(q), 77) << block();
  auto row = [](const char* order, const char* text) { return line({{3, order}, {10, text}}); };
  EXPECT_EQ(report_body(), row("P1", "L1a") + row("P1", "L1b") + row("P2", "L2a") + row("P3", ""));
  EXPECT_TRUE(range_empty());
  expect_program_relists(q);
}

// A condition on the connection to the orders: a customer that fails it is
// left out with its orders; one that meets it and has none prints once.
TEST_F(ReportConnections, AOneToManyConditionLeavesOutTheParent) {
  DictBuilder d = orders_dictionary();
  d.conn("CUST", "ORDERS", "CUSORD", 2, 2, {{"CUSTNO", "OCUST"}}, "AMT>1.5");
  write_dictionary(d);
  ASSERT_EQ(query("LIST NAME ORDNO FROM CUST, ORDERS"), 77) << block();
  auto row = [](const char* name, const char* order) { return line({{3, name}, {24, order}}); };
  EXPECT_EQ(report_body(), row("Baker", "O1") + row("Baker", "O5") + row("Baker", "O6") + row("Clark", ""));
  expect_program_relists("LIST NAME ORDNO FROM CUST, ORDERS");
}

// WHERE A AND (B OR C): A on the order is tested after the order's read,
// B and C on the customer after the customer's.
TEST_F(ReportConnections, WhereConditionsAreTestedAfterTheirFile) {
  DictBuilder d = orders_dictionary();
  d.conn("ORDERS", "CUST", "ORDCUS", 1, 1, {{"OCUST", "CUSTNO"}});
  write_dictionary(d);
  const std::string q = "LIST ORDNO NAME FROM ORDERS, CUST WHERE OQTY>1 AND (NAME=\"Adams\" OR AMT>1.5)";
  ASSERT_EQ(query(q), 77) << block();
  EXPECT_EQ(report_body(), order_line("O1", "Baker") + order_line("O3", "Adams") + order_line("O5", "Baker") +
                               order_line("O6", "Baker"));
  ASSERT_EQ(generate(q), 0) << block();
  const std::string driver = lines_of(listing(51000, 51999), 51000, 51999);
  const std::size_t a = driver.find("IF NOT (KQWA) THEN GOTO");
  const std::size_t bc = driver.find("IF NOT ((KQWB OR KQWC)) THEN GOTO");
  const std::size_t customer_read = driver.find("LET KQ_B");
  ASSERT_NE(a, std::string::npos) << driver;
  ASSERT_NE(bc, std::string::npos) << driver;
  EXPECT_LT(a, customer_read);
  EXPECT_GT(bc, customer_read);
  uERASEall();
  expect_program_relists(q);
}

}  // namespace

namespace {

// A tree of people, each naming the one above it: index 1 by the one above
// and the own number; the file's connection to itself leads from a
// person's number to the people below.
class ReportRecursive : public QueryReport {
 protected:
  static constexpr int kPerson = 16;  // number 4, above 4, name 8
  struct Person {
    std::string number, above, name;
  };
  void SetUp() override {
    QueryReport::SetUp();
    DictBuilder d = dictionary();
    d.file("PEOPLEF", "IS", kPerson, ' ', ' ', "", ' ', kPerson);
    d.recn("PEOPLE", "PEOPLEF", "People");
    d.field("PEOPLEF", {.name = "PNO", .type = 'A', .length = 4, .position = 0});
    d.field("PEOPLEF", {.name = "ABOVE", .type = 'A', .length = 4, .position = 4});
    d.field("PEOPLEF", {.name = "PNAME", .type = 'A', .length = 8, .position = 8});
    d.indf("PEOPLEF", 1, "PEOPTREE", {"ABOVE", "PNO"});
    d.conn("PEOPLE", "PEOPLE", "BELOW", 1, 2, {{"PNO", "ABOVE"}});
    write_dictionary(d);
  }
  void write_people(const std::vector<Person>& rows) {
    std::string bytes(kPerson, '\0');
    std::vector<std::pair<std::string, int64_t>> keys;
    for (const Person& p : rows) {
      const int64_t at = static_cast<int64_t>(bytes.size());
      bytes += qrt_test::RecordBytes(kPerson).text(0, p.number, 4).text(4, p.above, 4).text(8, p.name, 8).str();
      keys.emplace_back(DictBuilder::pad(p.above, 4) + DictBuilder::pad(p.number, 4), at);
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("PEOPLEF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("PEOPTREE"), 8, keys));
  }
};

// Three levels below two roots: every person once, each right after the
// one above, the roots in the index's order.
TEST_F(ReportRecursive, AWalkOfDepthThreeReadsEachRecordOnce) {
  write_people({{"B1", "B", "Bea"}, {"A12", "A1", "Ada12"}, {"A", "", "Ada"}, {"A2", "A", "Ada2"},
                {"B", "", "Bob"}, {"A11", "A1", "Ada11"}, {"A1", "A", "Ada1"}, {"A111", "A11", "Ada111"}});
  ASSERT_EQ(query("LIST PNAME FROM PEOPLE"), 77) << block();
  std::string expected;
  for (const char* n : {"Ada", "Ada1", "Ada11", "Ada111", "Ada12", "Ada2", "Bob", "Bea"}) expected += line({{3, n}});
  EXPECT_EQ(report_body(), expected);
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST PNAME FROM PEOPLE");
}

// A person left out by WHERE takes the people below along; a WHERE that
// keeps all gives the whole walk.
TEST_F(ReportRecursive, WhereLeavesOutABranch) {
  write_people({{"A", "", "Ada"}, {"A1", "A", "Ada1"}, {"A11", "A1", "Ada11"}, {"A2", "A", "Ada2"}, {"B", "", "Bob"}});
  ASSERT_EQ(query("LIST PNAME FROM PEOPLE WHERE PNO<>\"A1\""), 77) << block();
  EXPECT_EQ(report_body(), line({{3, "Ada"}}) + line({{3, "Ada2"}}) + line({{3, "Bob"}}));
}

// The key stack holds 100 characters: 12 keys of 8, one for every record
// on the way down, the last one's included. Eleven levels below the root
// fit; a twelfth stops the report with the stack error.
TEST_F(ReportRecursive, AWalkDeeperThanTheStackStopsWithTheStackError) {
  std::vector<Person> chain = {{"P0", "", "Root"}};
  for (int i = 1; i <= 12; ++i)
    chain.push_back({"P" + std::to_string(i), "P" + std::to_string(i - 1), "N" + std::to_string(i)});
  write_people(chain);
  const std::string shown = query_screen("LIST PNAME FROM PEOPLE", qrt_test::SetLine{});
  EXPECT_NE(shown.find("ERROR 14 :"), std::string::npos) << shown;
  EXPECT_NE(shown.find("the driver"), std::string::npos) << shown;
  EXPECT_TRUE(range_empty());
  chain.pop_back();
  write_people(chain);
  ASSERT_EQ(query("LIST PNAME FROM PEOPLE"), 77) << block();
  EXPECT_EQ(report_body().substr(0, 12), line({{3, "Root"}}) + line({{3, "N1"}}));
  EXPECT_NE(report_body().find(line({{3, "N11"}})), std::string::npos) << report_body();
}

}  // namespace

namespace {

// The walk below the record of an earlier file: departments, and their
// staff each naming the one above within the department (index by
// department, the one above and the own number).
class ReportRecursiveBelow : public QueryReport {
 protected:
  void SetUp() override {
    QueryReport::SetUp();
    DictBuilder d = dictionary();
    d.file("DEPTF", "IS", 12, ' ', ' ', "", ' ', 12);
    d.recn("DEPT", "DEPTF", "Departments");
    d.field("DEPTF", {.name = "DNO", .type = 'A', .length = 4, .position = 0});
    d.field("DEPTF", {.name = "DNAME", .type = 'A', .length = 8, .position = 4});
    d.indf("DEPTF", 1, "DEPTNUM", {"DNO"});
    d.file("STAFFF", "IS", 20, ' ', ' ', "", ' ', 20);
    d.recn("STAFF", "STAFFF", "Staff");
    d.field("STAFFF", {.name = "SDEPT", .type = 'A', .length = 4, .position = 0});
    d.field("STAFFF", {.name = "SNO", .type = 'A', .length = 4, .position = 4});
    d.field("STAFFF", {.name = "SABOVE", .type = 'A', .length = 4, .position = 8});
    d.field("STAFFF", {.name = "SNAME", .type = 'A', .length = 8, .position = 12});
    d.indf("STAFFF", 1, "STAFTREE", {"SDEPT", "SABOVE", "SNO"});
    d.conn("DEPT", "STAFF", "DEPSTAFF", 1, 2, {{"DNO", "SDEPT"}});
    d.conn("STAFF", "STAFF", "BELOW", 1, 2, {{"SNO", "SABOVE"}});
    write_dictionary(d);
    std::string depts(12, '\0');
    std::vector<std::pair<std::string, int64_t>> dkeys;
    for (auto [no, name] : std::vector<std::pair<std::string, std::string>>{{"D1", "Sales"}, {"D2", "Tech"}, {"D3", "Empty"}}) {
      dkeys.emplace_back(DictBuilder::pad(no, 4), static_cast<int64_t>(depts.size()));
      depts += qrt_test::RecordBytes(12).text(0, no, 4).text(4, name, 8).str();
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("DEPTF"), depts));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("DEPTNUM"), 4, dkeys));
    struct Person {
      std::string dept, number, above, name;
    };
    const std::vector<Person> staff = {{"D1", "P2", "P1", "Ann1"}, {"D2", "P9", "", "Cid"}, {"D1", "P1", "", "Ann"},
                                       {"D1", "P3", "P2", "Ann11"}, {"D2", "P8", "P9", "Cid1"}, {"D1", "P4", "", "Bob"}};
    std::string bytes(20, '\0');
    std::vector<std::pair<std::string, int64_t>> keys;
    for (const Person& p : staff) {
      keys.emplace_back(DictBuilder::pad(p.dept, 4) + DictBuilder::pad(p.above, 4) + DictBuilder::pad(p.number, 4),
                        static_cast<int64_t>(bytes.size()));
      bytes += qrt_test::RecordBytes(20).text(0, p.dept, 4).text(4, p.number, 4).text(8, p.above, 4).text(12, p.name, 8).str();
    }
    ASSERT_TRUE(qrt_test::write_file(in_data("STAFFF"), bytes));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("STAFTREE"), 12, keys));
  }
};

// Each department's staff walked depth first after it; a department without
// staff prints once.
TEST_F(ReportRecursiveBelow, TheWalkRunsBelowEachParentRecord) {
  ASSERT_EQ(query("LIST DNAME SNAME FROM DEPT, STAFF"), 77) << block();
  auto row = [](const char* dept, const char* name) { return line({{3, dept}, {12, name}}); };
  EXPECT_EQ(report_body(), row("Sales", "Ann") + row("Sales", "Ann1") + row("Sales", "Ann11") + row("Sales", "Bob") +
                               row("Tech", "Cid") + row("Tech", "Cid1") + row("Empty", ""));
  EXPECT_TRUE(range_empty());
  expect_program_relists("LIST DNAME SNAME FROM DEPT, STAFF");
}

}  // namespace

namespace {

// A walk below an earlier file's record whose self-connection sets the
// same field as the parent's connection: managers and the tasks under them,
// each task naming the manager or the task it belongs to.
TEST_F(QueryReport, AWalkBelowAParentThroughTheSameField) {
  DictBuilder d = dictionary();
  d.file("MGRF", "IS", 12, ' ', ' ', "", ' ', 12);
  d.recn("MGR", "MGRF", "Managers");
  d.field("MGRF", {.name = "MNO", .type = 'A', .length = 4, .position = 0});
  d.field("MGRF", {.name = "MNAME", .type = 'A', .length = 8, .position = 4});
  d.indf("MGRF", 1, "MGRNUM", {"MNO"});
  d.file("TASKF", "IS", 16, ' ', ' ', "", ' ', 16);
  d.recn("TASK", "TASKF", "Tasks");
  d.field("TASKF", {.name = "TNO", .type = 'A', .length = 4, .position = 0});
  d.field("TASKF", {.name = "TUNDER", .type = 'A', .length = 4, .position = 4});
  d.field("TASKF", {.name = "TNAME", .type = 'A', .length = 8, .position = 8});
  d.indf("TASKF", 1, "TASKTREE", {"TUNDER", "TNO"});
  d.conn("MGR", "TASK", "MGRTASK", 1, 2, {{"MNO", "TUNDER"}});
  d.conn("TASK", "TASK", "SUBTASK", 1, 2, {{"TNO", "TUNDER"}});
  write_dictionary(d);
  std::string managers(12, '\0');
  std::vector<std::pair<std::string, int64_t>> mkeys;
  for (auto [no, name] : std::vector<std::pair<std::string, std::string>>{{"M1", "Max"}, {"M2", "Mia"}, {"M3", "None"}}) {
    mkeys.emplace_back(DictBuilder::pad(no, 4), static_cast<int64_t>(managers.size()));
    managers += qrt_test::RecordBytes(12).text(0, no, 4).text(4, name, 8).str();
  }
  ASSERT_TRUE(qrt_test::write_file(in_data("MGRF"), managers));
  ASSERT_TRUE(qrt_test::write_key_file(in_data("MGRNUM"), 4, mkeys));
  struct Task {
    std::string number, under, name;
  };
  const std::vector<Task> tasks = {{"T2", "T1", "Plan1"}, {"T5", "M2", "Test"}, {"T1", "M1", "Plan"},
                                   {"T3", "T2", "Plan11"}, {"T6", "T5", "Test1"}, {"T4", "M1", "Ship"}};
  std::string bytes(16, '\0');
  std::vector<std::pair<std::string, int64_t>> keys;
  for (const Task& t : tasks) {
    keys.emplace_back(DictBuilder::pad(t.under, 4) + DictBuilder::pad(t.number, 4), static_cast<int64_t>(bytes.size()));
    bytes += qrt_test::RecordBytes(16).text(0, t.number, 4).text(4, t.under, 4).text(8, t.name, 8).str();
  }
  ASSERT_TRUE(qrt_test::write_file(in_data("TASKF"), bytes));
  ASSERT_TRUE(qrt_test::write_key_file(in_data("TASKTREE"), 8, keys));
  const std::string q = "LIST MNAME TNAME FROM MGR, TASK";
  ASSERT_EQ(query(q), 77) << block();
  auto row = [](const char* manager, const char* task) { return line({{3, manager}, {12, task}}); };
  EXPECT_EQ(report_body(), row("Max", "Plan") + row("Max", "Plan1") + row("Max", "Plan11") + row("Max", "Ship") +
                               row("Mia", "Test") + row("Mia", "Test1") + row("None", ""));
  expect_program_relists(q);
}

}  // namespace
