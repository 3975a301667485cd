// Texts on the colours the lists fix themselves (stripes, lighter selection, combo field,
// progress trough) under a dark colour scheme, measured from the drawn image; and the usual
// light look, which must not change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <functional>
#include <memory>

#include "controls/combolistctrl.h"
#include "controls/flatheaderctrl.h"
#include "controls/mylistctrl.h"
#include "controls/readablecolor.h"
#include "controls/xlistctrl.h"
#include "listtestsupport.h"

namespace {

QPalette DarkPalette(QColor window, QColor base, QColor text, QColor highlight, QColor highlightedText) {
  QPalette pal(text, window, window.lighter(130), window.darker(130), window.darker(110), text, Qt::white, base, window);
  pal.setColor(QPalette::ButtonText, text);
  pal.setColor(QPalette::Highlight, highlight);
  pal.setColor(QPalette::HighlightedText, highlightedText);
  pal.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  return pal;
}

// The dark schemes the lists are checked under: palettes as desktops give them (one whose own
// selection colours fall short of the contrast), and a style sheet that gives the lists light
// text on a dark background.
struct Scheme {
  const char* name;
  QPalette palette;
  const char* styleSheet;
};
std::vector<Scheme> DarkSchemes() {
  return {
      {"grey scheme, blue selection", DarkPalette(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a), Qt::white,
                                                  QColor(0x2a, 0x82, 0xda), Qt::white),
       nullptr},
      {"blue-grey scheme, light selection", DarkPalette(QColor(0x31, 0x36, 0x3b), QColor(0x23, 0x26, 0x29),
                                                        QColor(0xfc, 0xfc, 0xfc), QColor(0x3d, 0xae, 0xe9),
                                                        QColor(0xfc, 0xfc, 0xfc)),
       nullptr},
      {"style sheet", QPalette(),
       "QTreeView { color: #dcdcdc; background-color: #1e1e1e; selection-color: #ffffff;"
       " selection-background-color: #264f78; }"},
  };
}

// The colour that stands out most against `background` in `area`: the text's own colour where
// a stroke covers whole pixels (the texts below hold full blocks).
QColor Ink(const QImage& image, const QRect& area, const QColor& background) {
  QColor best = background;
  double most = 1.0;
  const QRect r = area & image.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const double contrast = ContrastRatio(c, background);
      if (contrast > most) most = contrast, best = c;
    }
  return best;
}

TEST(ReadableColor, ContrastAndChoice) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(QColor(0x2a, 0x82, 0xda), QColor(0x2a, 0x82, 0xda)), 1.0, 1e-9);
  // Grey 0x76 is the lightest that reaches 4.5 : 1 on white; 0x77 is not.
  EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  struct Case {
    const char* what;
    QColor text, background, drawn;
  } cases[] = {
      {"dark text on a stripe stays", Qt::black, ToQColor(kListRowEven), Qt::black},
      {"the lightest grey that stands out stays", QColor(0x76, 0x76, 0x76), Qt::white, QColor(0x76, 0x76, 0x76)},
      {"one step lighter does not", QColor(0x77, 0x77, 0x77), Qt::white, Qt::black},
      {"light text on a stripe turns black", QColor(0xdc, 0xdc, 0xdc), ToQColor(kListRowEven), Qt::black},
      {"white on a mid blue turns black", Qt::white, QColor(0x2a, 0x82, 0xda), Qt::black},
      {"black on a dark face turns white", Qt::black, QColor(0x35, 0x35, 0x35), Qt::white},
      {"light text on dark stays", QColor(0xdc, 0xdc, 0xdc), QColor(0x1e, 0x1e, 0x1e), QColor(0xdc, 0xdc, 0xdc)},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadableTextColor(c.text, c.background), c.drawn) << c.what;

  QPalette light;
  light.setColor(QPalette::Text, Qt::black);
  light.setColor(QPalette::Base, Qt::white);
  EXPECT_FALSE(IsDarkScheme(light));
  EXPECT_EQ(SchemeTextColor(light, Qt::white, QColor(0x2a, 0x82, 0xda)), QColor(Qt::white)) << "light look unchanged";
  QPalette lightTextOnly = light;  // a style sheet that sets only the text colour
  lightTextOnly.setColor(QPalette::Text, QColor(0xdc, 0xdc, 0xdc));
  EXPECT_TRUE(IsDarkScheme(lightTextOnly));
  EXPECT_EQ(SchemeTextColor(lightTextOnly, QColor(0xdc, 0xdc, 0xdc), ToQColor(kListRowOdd)), QColor(Qt::black));
}

// A shown window with one list of two rows under a given scheme, the rows filled once the
// scheme is in place (as when the program starts under it).
class SchemeWindow {
 public:
  SchemeWindow(CListCtrl* list, const Scheme* scheme) : m_list(list) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    m_window.setFont(font);
    if (scheme) {
      if (scheme->styleSheet) m_window.setStyleSheet(QString::fromLatin1(scheme->styleSheet));
      else m_window.setPalette(scheme->palette);
    }
    auto* layout = new QVBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    list->setParent(&m_window);
    layout->addWidget(list);
    m_other = new QLineEdit(&m_window);
    layout->addWidget(m_other);
    list->InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, 120);
    list->InsertColumn(1, QStringLiteral("Size"), LVCFMT_LEFT, 120);
    for (int i = 0; i < 2; ++i) {
      if (auto* x = dynamic_cast<CXListCtrl*>(list))
        x->InsertItem(i, RGB(0, 0, 0), RGB(255, 255, 255));  // as the job lists fill theirs
      else
        list->InsertItem(i, QString());
      for (int c = 0; c < 2; ++c) list->SetItemText(i, c, QStringLiteral("██ Ag"));
    }
    m_window.resize(320, 200);
    m_window.show();
    m_window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&m_window, 30000));
  }
  // Selected rows with the focus in the list or elsewhere, or no selection.
  enum class State { Plain, SelectedFocused, SelectedUnfocused };
  bool Put(State state) {
    m_list->SetItemState(-1, state == State::Plain ? 0 : LVIS_SELECTED, LVIS_SELECTED);
    QWidget* focus = state == State::SelectedFocused ? static_cast<QWidget*>(m_list) : m_other;
    focus->setFocus();
    return QTest::qWaitFor([focus] { return focus->hasFocus(); }, 30000);
  }
  // The text of a cell and the background beside it, at the right end of the cell.
  QRect TextArea(int row, int col) const {
    QRect r;
    m_list->GetSubItemRect(row, 1, LVIR_BOUNDS, r);
    const int left = col == 0 ? 0 : r.left();
    return QRect(left, r.top(), 60, r.height());
  }
  QPoint Blank(int row, int col) const {
    const QRect t = TextArea(row, col);
    return QPoint(t.left() + 110, t.center().y());
  }

  QWidget m_window;
  CListCtrl* m_list;
  QLineEdit* m_other = nullptr;
};

using ListMaker = std::function<CListCtrl*()>;
struct ListKind {
  const char* name;
  ListMaker make;
};
std::vector<ListKind> ListKinds() {
  return {
      {"standard list", [] { return new CMyListCtrl; }},
      {"combo list", [] { return new CComboListCtrl; }},
      {"flat list", [] { return new CFlatListCtrl; }},
      {"extended list", [] { return new CXListCtrl; }},
  };
}

const char* StateName(SchemeWindow::State s) {
  switch (s) {
    case SchemeWindow::State::Plain: return "not selected";
    case SchemeWindow::State::SelectedFocused: return "selected, focused";
    default: return "selected, not focused";
  }
}
constexpr SchemeWindow::State kStates[] = {SchemeWindow::State::Plain, SchemeWindow::State::SelectedFocused,
                                           SchemeWindow::State::SelectedUnfocused};

TEST(DarkScheme, EveryListTextStandsOutOnOddAndEvenRowsSelectedOrNot) {
  for (const Scheme& scheme : DarkSchemes()) {
    for (const ListKind& kind : ListKinds()) {
      SchemeWindow w(kind.make(), &scheme);
      ASSERT_TRUE(IsDarkScheme(w.m_list->palette())) << scheme.name;
      for (SchemeWindow::State state : kStates) {
        ASSERT_TRUE(w.Put(state));
        const QImage img = GrabViewport(*w.m_list);
        for (int row = 0; row < 2; ++row)
          for (int col = 0; col < 2; ++col) {
            const QColor back = img.pixelColor(w.Blank(row, col));
            const QColor ink = Ink(img, w.TextArea(row, col), back);
            EXPECT_GE(ContrastRatio(ink, back), kReadableContrast)
                << scheme.name << ", " << kind.name << ", " << StateName(state) << ", row " << row << ", column "
                << col << ": " << ink.name().toStdString() << " on " << back.name().toStdString();
          }
      }
    }
  }
}

// Under the usual light palette the rows keep the palette's own text colours, even where a
// selection's white falls short of 4.5 : 1: the stripes in the palette's text colour, the
// selection in its highlighted-text colour on the highlight or the lighter highlight.
TEST(DarkScheme, LightPaletteDrawsAsBefore) {
  for (const ListKind& kind : ListKinds()) {
    if (std::string(kind.name) == "extended list") continue;  // its cells keep the owner's colours
    SchemeWindow w(kind.make(), nullptr);
    const QPalette& pal = w.m_list->palette();
    ASSERT_FALSE(IsDarkScheme(pal));
    const QColor text = pal.color(QPalette::Active, QPalette::Text);
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor selText = pal.color(QPalette::Active, QPalette::HighlightedText);
    ASSERT_LT(ContrastRatio(selText, ToQColor(LightenColor(FromQColor(highlight)))), kReadableContrast)
        << "the case that must not change";
    struct Expect {
      SchemeWindow::State state;
      QColor back[2];
      QColor ink;
    } expects[] = {
        {SchemeWindow::State::Plain, {ToQColor(kListRowEven), ToQColor(kListRowOdd)}, text},
        {SchemeWindow::State::SelectedFocused, {highlight, highlight}, selText},
        {SchemeWindow::State::SelectedUnfocused,
         {ToQColor(LightenColor(FromQColor(highlight))), ToQColor(LightenColor(FromQColor(highlight)))},
         selText},
    };
    for (const Expect& e : expects) {
      ASSERT_TRUE(w.Put(e.state));
      const QImage img = GrabViewport(*w.m_list);
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
          const QColor back = img.pixelColor(w.Blank(row, col));
          EXPECT_EQ(back, e.back[row]) << kind.name << ", " << StateName(e.state) << ", row " << row;
          EXPECT_EQ(Ink(img, w.TextArea(row, col), back), e.ink)
              << kind.name << ", " << StateName(e.state) << ", row " << row << ", column " << col;
        }
    }
  }
}

// The extended list's own cells: the white field of a combo cell, the progress bar's text on
// the bar and on the trough, the check mark in its box and the header's text.
TEST(DarkScheme, ExtendedListCellsAndHeaderStandOut) {
  const Scheme scheme = DarkSchemes().front();
  auto* list = new CXListCtrl;
  SchemeWindow w(list, &scheme);
  const QStringList choices{QStringLiteral("██ A"), QStringLiteral("██ B")};
  std::vector<XListCellRec>* recs = list->GetRowRecords(0);
  ASSERT_NE(recs, nullptr);
  (*recs)[0].nCheckedState = 1;
  list->SetItemText(0, 0, QStringLiteral("██"));
  (*recs)[1].bCombo = true;
  (*recs)[1].psaComboChoices = &choices;
  list->SetItemText(0, 1, choices[0]);
  std::vector<XListCellRec>* recs1 = list->GetRowRecords(1);
  (*recs1)[1].bShowProgress = true;
  (*recs1)[1].nProgressPercent = 50;
  (*recs1)[1].strProgressText = QStringLiteral("████████████");
  ASSERT_TRUE(w.Put(SchemeWindow::State::SelectedUnfocused));
  const QImage img = GrabViewport(*list);

  QRect combo, progress, check;
  list->GetSubItemRect(0, 1, combo);
  list->GetSubItemRect(1, 1, progress);
  list->GetSubItemRect(0, 0, check);
  // The combo field is white between its frame and the button.
  const QRect field = combo.adjusted(3, 3, -combo.height(), -3);
  EXPECT_GE(ContrastRatio(Ink(img, field, Qt::white), Qt::white), kReadableContrast) << "combo cell";
  // Left half: the bar in the highlight; right half: the trough.
  const QColor bar = ToQColor(FromQColor(list->palette().color(QPalette::Highlight)));
  const QColor trough(0xE0, 0xE0, 0xE0);
  const QRect left(progress.left() + 3, progress.top() + 3, progress.width() / 2 - 6, progress.height() - 6);
  const QRect right(progress.center().x() + 4, progress.top() + 3, progress.width() / 2 - 8, progress.height() - 6);
  EXPECT_GE(ContrastRatio(Ink(img, left, bar), bar), kReadableContrast) << "progress text on the bar";
  EXPECT_GE(ContrastRatio(Ink(img, right, trough), trough), kReadableContrast) << "progress text on the trough";
  // The check box (9 pixels in, as wide as high) has a white face under every scheme; its mark
  // must show on it, and the label right of it on the stripe.
  const QColor box = Qt::white;
  const int side = check.height() - 1;
  const QRect inside(check.left() + 9 + 2, check.top() + 2, side - 4, side - 4);
  EXPECT_GE(ContrastRatio(Ink(img, inside, box), box), kReadableContrast) << "check mark";
  const QRect label(check.left() + 9 + side + 4, check.top(), 30, check.height());
  const QColor stripe = ToQColor(kListRowEven);
  EXPECT_GE(ContrastRatio(Ink(img, label, stripe), stripe), kReadableContrast) << "check box label";

  CXHeaderCtrl* header = list->GetHeaderCtrl();
  const QImage head = header->viewport()->grab().toImage();
  const QColor face = ToQColor(header->m_cr3DFace);
  const QRect item = header->GetItemRect(0).adjusted(header->m_iSpacing, 2, 0, -2);
  EXPECT_GE(ContrastRatio(Ink(head, item, face), face), kReadableContrast) << "header text";
}

// The check boxes of the check-in list (スキップ, its first column) and of the check-out list
// (再度チェックイン and LPRプリント, its first two), set up as those views set up theirs: rows
// in black on white records, the boxes without a label. Whatever the scheme, each box is drawn
// on one fixed face, an empty one differs clearly from a checked one, and its frame stands out
// against the stripe of its row.
TEST(DarkScheme, CheckBoxesOfTheJobListsReadCheckedOrNotOnEveryStripe) {
  const struct JobList {
    const char* name;
    std::vector<std::pair<const char*, int>> boxes;  // titles and widths of the check box columns
  } lists[] = {
      {"check-in list", {{"スキップ", 60}}},
      {"check-out list", {{"再度チェックイン", 100}, {"LPRプリント", 80}}},
  };
  // A shown list of two rows under `scheme` (the usual light one for null), every box `checked`.
  struct Shown {
    QWidget window;
    CXListCtrl* list = new CXListCtrl;
  };
  auto show = [](const JobList& kind, const Scheme* scheme) {
    auto shown = std::make_unique<Shown>();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    shown->window.setFont(font);
    if (scheme) {
      if (scheme->styleSheet) shown->window.setStyleSheet(QString::fromLatin1(scheme->styleSheet));
      else shown->window.setPalette(scheme->palette);
    }
    auto* layout = new QVBoxLayout(&shown->window);
    CXListCtrl* list = shown->list;
    layout->addWidget(list);
    list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    list->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    int column = 0;
    for (const auto& [title, width] : kind.boxes) list->InsertColumn(column++, QString::fromUtf8(title), LVCFMT_LEFT, width);
    list->InsertColumn(column, QStringLiteral("保存名"), LVCFMT_LEFT, 150);
    for (int row = 0; row < 2; ++row) {
      list->InsertItem(row, RGB(0, 0, 0), RGB(255, 255, 255));
      list->SetItemText(row, column, QStringLiteral("██ Ag"));
    }
    shown->window.resize(480, 200);
    shown->window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown->window, 30000));
    return shown;
  };
  auto grab = [](CXListCtrl& list, int boxes, bool checked) {
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < boxes; ++column) list.SetCheckbox(row, column, checked ? 1 : 0);
    return GrabViewport(list);
  };
  // The box in `cell`: where the image differs from the stripe at the cell's left edge.
  auto boxIn = [](const QImage& img, const QRect& cell) {
    const QColor stripe = img.pixelColor(cell.left() + 1, cell.center().y());
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x)
        if (img.pixelColor(x, y) != stripe) box |= QRect(x, y, 1, 1);
    return std::make_pair(box, stripe);
  };

  for (const JobList& kind : lists) {
    const int boxes = int(kind.boxes.size());
    // The face as the usual light scheme draws it.
    QColor face;
    {
      auto light = show(kind, nullptr);
      const QImage img = grab(*light->list, boxes, false);
      QRect cell;
      light->list->GetSubItemRect(0, 0, cell);
      face = img.pixelColor(boxIn(img, cell).first.center());
    }
    for (const Scheme& scheme : DarkSchemes()) {
      auto shown = show(kind, &scheme);
      CXListCtrl& list = *shown->list;
      ASSERT_TRUE(IsDarkScheme(list.palette())) << scheme.name;
      const QImage empty = grab(list, boxes, false);
      const QImage checked = grab(list, boxes, true);
      for (int row = 0; row < 2; ++row)
        for (int column = 0; column < boxes; ++column) {
          SCOPED_TRACE(std::string(scheme.name) + ", " + kind.name + ", " + kind.boxes[column].first +
                       (row % 2 ? ", odd row" : ", even row"));
          QRect cell;
          ASSERT_TRUE(list.GetSubItemRect(row, column, cell));
          const auto [box, stripe] = boxIn(empty, cell);
          ASSERT_GE(box.width(), 9);
          ASSERT_GE(box.height(), 9);
          EXPECT_EQ(empty.pixelColor(box.center()), face) << "face " << empty.pixelColor(box.center()).name().toStdString();
          double frame = 1.0;
          int marked = 0;
          for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
              frame = std::max(frame, ContrastRatio(empty.pixelColor(x, y), stripe));
              marked += ContrastRatio(checked.pixelColor(x, y), empty.pixelColor(x, y)) >= kReadableContrast;
            }
          EXPECT_GE(frame, 3.0) << "the frame on " << stripe.name().toStdString();
          EXPECT_GE(marked, 15) << "pixels of the mark that stand out on the empty box";
          // Checked or not, the box stands where it stood.
          EXPECT_EQ(boxIn(checked, cell).first, box);
        }
    }
  }
}

}  // namespace
