// The measurement items drawn with the mouse on the viewer as a user draws them: the
// Cobb angle from two lines, the arrow, ellipse and text label from one press-drag-
// release, a caught point moved, and the "Delete?" box of a right click. Each result is
// checked against the display layer's own operations on an independent display state of
// the same image, zoom and pan, and against plain geometry where it has an answer.
#include <QTest>
#include <cmath>
#include <optional>

#include "display/measurements.h"
#include "viewer_fixture.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk::test {
namespace {

constexpr double kPi = 3.14159265358979;

// An independent display state of the cell's image with its zoom, window and mode.
std::unique_ptr<DCMPresentation> Oracle(const TChildImage& cell) {
  auto oracle = std::make_unique<DCMPresentation>();
  oracle->image = cell.current->image;
  oracle->CopyState(*cell.current);
  return oracle;
}

// The acute angle between the lines a-b and c-d, in degrees: what a Cobb angle is.
double AngleBetweenLines(QPoint a, QPoint b, QPoint c, QPoint d) {
  const double first = std::atan2(b.y() - a.y(), b.x() - a.x());
  const double second = std::atan2(d.y() - c.y(), d.x() - c.x());
  double degrees = std::fmod(std::fabs(first - second) * 180 / kPi, 180.0);
  return degrees > 90 ? 180 - degrees : degrees;
}

void ExpectSamePoints(const Annotation& shown, const Annotation& expected, int points, const std::string& what) {
  EXPECT_EQ(shown.kind, expected.kind) << what;
  for (int p = 0; p < points; ++p) {
    EXPECT_FLOAT_EQ(shown.x[p], expected.x[p]) << what << " point " << p;
    EXPECT_FLOAT_EQ(shown.y[p], expected.y[p]) << what << " point " << p;
  }
}

class ViewerMeasurementsTest : public ViewerFixture {
 protected:
  TChildImage& OpenOneImage(const std::string& seriesUID) {
    TViewerFrm& form = Open(One(MakeStudy({{seriesUID}})));
    return *form.Cell(0);
  }

  // What the cell shows is what a fresh drawing of its state gives: no rubber band left
  // behind by the drawing.
  static void ExpectNoRubberBandLeft(TChildImage& cell, const std::string& what) {
    const QImage shown = cell.Bitmap().copy();
    cell.Draw();
    EXPECT_TRUE(shown == cell.Bitmap()) << what;
  }

  static int Item(int kind) {
    for (size_t i = 0; i < std::size(kMeasureItems); ++i)
      if (kMeasureItems[i].kind == kind) return static_cast<int>(i);
    return -1;
  }
};

// Two lines, each a press-drag-release: the first is kept and the second completes the
// angle. The angle is the display layer's for the same four points, and the angle
// between the two lines as geometry gives it (acute, whatever the lines' directions).
TEST_F(ViewerMeasurementsTest, ACobbAngleFromTwoLinesIsTheAngleBetweenThem) {
  TChildImage& cell = OpenOneImage("1.2.40.1");
  TViewerFrm& form = *viewer;
  struct Case {
    const char* what;
    QPoint a, b, c, d;
  } cases[] = {
      {"endplates tilted towards each other", {300, 150}, {520, 190}, {320, 450}, {540, 380}},
      {"second line drawn right to left", {330, 120}, {600, 170}, {610, 470}, {350, 400}},
      {"lines nearly parallel", {300, 200}, {600, 230}, {300, 420}, {600, 460}},
      {"steep lines, an obtuse pair folded to acute", {300, 100}, {380, 400}, {700, 120}, {560, 430}},
  };
  for (const Case& c : cases) {
    form.ResetBtnClick();
    form.MeasureItemClick(Item(Annotation::kCobbAngle));
    ASSERT_EQ(cell.measureKind, Annotation::kCobbAngle) << c.what;
    ASSERT_EQ(cell.toolState, 0) << c.what;
    Drag(cell, {c.a, (c.a + c.b) / 2, c.b});
    EXPECT_TRUE(cell.current->annotations.empty()) << c.what;
    EXPECT_EQ(cell.toolState, 2) << c.what;  // waiting for the second line
    Drag(cell, {c.c, (c.c + c.d) / 2, c.d});
    ASSERT_EQ(cell.current->annotations.size(), 1u) << c.what;
    EXPECT_EQ(cell.toolState, 0) << c.what;  // the next press starts a new one
    const Annotation& cobb = *cell.current->annotations[0];

    auto oracle = Oracle(cell);
    QImage canvas = cell.Bitmap().copy();
    AddCobbAngle(*oracle, canvas, c.a.x(), c.a.y(), c.b.x(), c.b.y(), c.c.x(), c.c.y(), c.d.x(), c.d.y(), cell.panX,
                         cell.panY);
    DrawAnnotations(*oracle, canvas, cell.panX, cell.panY);
    ExpectSamePoints(cobb, *oracle->annotations[0], 4, c.what);
    EXPECT_FLOAT_EQ(cobb.value, oracle->annotations[0]->value) << c.what;
    // The image positions go back to within a display pixel of the pointer's, so the
    // angle is the lines' own to within a degree.
    EXPECT_NEAR(cobb.value, AngleBetweenLines(c.a, c.b, c.c, c.d), 1.0) << c.what;
    ExpectNoRubberBandLeft(cell, c.what);
  }
  SaveScreenshot(form, "viewer_cobb_angle");
}

// Between the two presses of an angle the second arm follows the pointer without a
// button (a rubber band over the drawn image, each position erasing the one before);
// the second press completes the angle at the display layer's value and leaves no band.
TEST_F(ViewerMeasurementsTest, AnAnglesSecondArmFollowsThePointerBetweenItsPresses) {
  TChildImage& cell = OpenOneImage("1.2.44.1");
  TViewerFrm& form = *viewer;
  form.MeasureItemClick(Item(Annotation::kAngle));
  const QPoint a(320, 180), vertex(480, 330), first(640, 250), second(680, 440);
  Drag(cell, {a, vertex});
  ASSERT_EQ(cell.toolState, 2);
  const QImage armDrawn = cell.Bitmap().copy();
  auto middle = [&](QPoint to) { return (vertex + to) / 2; };
  Mouse(cell, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, first);
  EXPECT_NE(cell.Bitmap().pixel(middle(first)), armDrawn.pixel(middle(first)));
  Mouse(cell, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, second);
  EXPECT_EQ(cell.Bitmap().pixel(middle(first)), armDrawn.pixel(middle(first)));  // erased
  EXPECT_NE(cell.Bitmap().pixel(middle(second)), armDrawn.pixel(middle(second)));
  EXPECT_TRUE(cell.current->annotations.empty());
  SaveScreenshot(form, "viewer_angle_second_arm");

  Drag(cell, {second});
  ASSERT_EQ(cell.current->annotations.size(), 1u);
  EXPECT_EQ(cell.toolState, 0);
  auto oracle = Oracle(cell);
  AddAngle(*oracle, cell.Bitmap(), a.x(), a.y(), vertex.x(), vertex.y(), second.x(), second.y(), cell.panX, cell.panY);
  ExpectSamePoints(*cell.current->annotations[0], *oracle->annotations[0], 3, "angle");
  EXPECT_FLOAT_EQ(cell.current->annotations[0]->value, oracle->annotations[0]->value);
  ExpectNoRubberBandLeft(cell, "angle");
}

// The tools of one press-drag-release (or one click): where the points go, the text
// asked for, and for the ellipse the statistics of the pixels inside it.
TEST_F(ViewerMeasurementsTest, ArrowEllipseAndTextDrawnWithOneDrag) {
  TChildImage& cell = OpenOneImage("1.2.41.1");
  TViewerFrm& form = *viewer;
  struct Case {
    const char* what;
    int kind;
    QPoint from, to;
    std::optional<QString> answer;  // the input box's answer; nothing for Cancel
    bool asks;
    std::string text;
  } cases[] = {
      {"arrow with a text", Annotation::kArrow, {600, 150}, {450, 300}, QString("FRACTURE"), true, "FRACTURE"},
      {"arrow cancelled: drawn without a text", Annotation::kArrow, {650, 450}, {520, 380}, std::nullopt, true, ""},
      {"ellipse", Annotation::kEllipse, {300, 200}, {500, 420}, std::nullopt, false, ""},
      {"ellipse drawn from its lower right", Annotation::kEllipse, {700, 520}, {560, 330}, std::nullopt, false, ""},
      {"text placed at the click", Annotation::kText, {260, 500}, {260, 500}, QString("L1"), true, "L1"},
  };
  size_t count = 0;
  for (const Case& c : cases) {
    form.MeasureItemClick(Item(c.kind));
    prompt.inputs = {c.answer};
    const size_t asked = prompt.messages.size();
    Drag(cell, {c.from, (c.from + c.to) / 2, c.to});
    ASSERT_EQ(cell.current->annotations.size(), ++count) << c.what;
    EXPECT_EQ(cell.toolState, 0) << c.what;
    EXPECT_EQ(prompt.messages.size(), asked + (c.asks ? 1 : 0)) << c.what;
    if (c.asks) {
      EXPECT_EQ(prompt.Last(), "Text: Input the text") << c.what;
    }
    const Annotation& shown = *cell.current->annotations.back();

    auto oracle = Oracle(cell);
    const QImage& bitmap = cell.Bitmap();
    if (c.kind == Annotation::kArrow)  // the tip where the button was released
      AddArrow(*oracle, bitmap, c.to.x(), c.to.y(), c.from.x(), c.from.y(), cell.panX, cell.panY, c.text);
    else if (c.kind == Annotation::kEllipse)
      AddShape(*oracle, bitmap, c.to.x(), c.to.y(), c.from.x(), c.from.y(), cell.panX, cell.panY, c.kind);
    else
      AddText(*oracle, bitmap, c.from.x(), c.from.y(), cell.panX, cell.panY, c.text);
    ExpectSamePoints(shown, *oracle->annotations[0], c.kind == Annotation::kText ? 1 : 2, c.what);
    if (c.kind != Annotation::kEllipse) {
      EXPECT_EQ(shown.text, c.text) << c.what;
    }
    ExpectNoRubberBandLeft(cell, c.what);
    if (c.kind != Annotation::kEllipse) continue;

    // The statistics drawn are the display layer's for the same ellipse, and an ellipse
    // holds about pi/4 of the pixels of its box.
    const int32_t x0 = static_cast<int32_t>(shown.x[0]), y0 = static_cast<int32_t>(shown.y[0]);
    const int32_t x1 = static_cast<int32_t>(shown.x[1]), y1 = static_cast<int32_t>(shown.y[1]);
    const bool isSigned = cell.current->image->signedSamples;
    double inside = 0, deviation = 0, box = 0, boxDeviation = 0;
    const double mean = RoiStatistics(*cell.current, false, x0, y0, x1, y1, isSigned, 0, inside, deviation);
    RoiStatistics(*cell.current, true, x0, y0, x1, y1, isSigned, 0, box, boxDeviation);
    ASSERT_TRUE(shown.statistics.valid) << c.what;
    EXPECT_DOUBLE_EQ(shown.statistics.mean, mean) << c.what;
    EXPECT_DOUBLE_EQ(shown.statistics.deviation, deviation) << c.what;
    EXPECT_DOUBLE_EQ(shown.statistics.count, inside) << c.what;
    EXPECT_GT(deviation, 0) << c.what;  // the slice is not flat there
    EXPECT_NEAR(inside / box, kPi / 4, 0.05) << c.what;
    EXPECT_EQ(shown.text.rfind("M= ", 0), 0u) << c.what;
  }
  SaveScreenshot(form, "viewer_arrow_ellipse_text");
}

// A length's end caught with the left button and moved: the end follows the pointer and
// the length is measured again, as the display layer measures the moved points; caught
// in its middle, it moves whole.
TEST_F(ViewerMeasurementsTest, AMovedEndOfALengthIsMeasuredAgain) {
  TChildImage& cell = OpenOneImage("1.2.42.1");
  TViewerFrm& form = *viewer;
  form.MeasureItemClick(Item(Annotation::kLength));
  const QPoint a(320, 200), b(560, 260), moved(600, 420);
  Drag(cell, {a, b});
  ASSERT_EQ(cell.current->annotations.size(), 1u);
  const float before = cell.current->annotations[0]->value;
  Drag(cell, {b, (b + moved) / 2, moved});
  ASSERT_EQ(cell.current->annotations.size(), 1u);  // caught, not a new one
  const Annotation& length = *cell.current->annotations[0];
  EXPECT_EQ(length.handle, -1);
  EXPECT_FALSE(length.moving);
  EXPECT_FALSE(length.selected);  // a caught point does not select the whole
  auto oracle = Oracle(cell);
  // Drawn from a to b, the length's first point is b (where the button was released).
  AddLength(*oracle, cell.Bitmap(), moved.x(), moved.y(), a.x(), a.y(), cell.panX, cell.panY);
  const Annotation& expected = *oracle->annotations[0];
  EXPECT_NEAR(length.value, expected.value, 0.5);
  EXPECT_GT(length.value, before);
  for (int p = 0; p < 2; ++p) {
    EXPECT_NEAR(length.x[p], expected.x[p], 0.5) << p;
    EXPECT_NEAR(length.y[p], expected.y[p], 0.5) << p;
  }
  ExpectNoRubberBandLeft(cell, "moved length");

  // Caught in its middle, the whole length moves by the pointer's way in image pixels,
  // keeps its value, and stays selected (shown red) for the Delete key.
  const float x0 = length.x[0], y0 = length.y[0], x1 = length.x[1], y1 = length.y[1], value = length.value;
  const QPoint middle = (a + moved) / 2, way(30, -20);
  Drag(cell, {middle, middle + way / 2, middle + way});
  ASSERT_EQ(cell.current->annotations.size(), 1u);
  const double zoom = cell.current->zoom;
  EXPECT_NEAR(length.x[0], x0 + way.x() * zoom, 1e-3);
  EXPECT_NEAR(length.y[0], y0 + way.y() * zoom, 1e-3);
  EXPECT_NEAR(length.x[1], x1 + way.x() * zoom, 1e-3);
  EXPECT_NEAR(length.y[1], y1 + way.y() * zoom, 1e-3);
  EXPECT_FLOAT_EQ(length.value, value);
  EXPECT_TRUE(length.selected);
  EXPECT_FALSE(length.moving);
  ExpectNoRubberBandLeft(cell, "moved whole");
}

// A right click on a measurement asks "Delete?": Yes deletes that one only, No keeps it
// as it was. A right click beside every measurement, or a right drag over one, asks
// nothing.
TEST_F(ViewerMeasurementsTest, ARightClickAsksDeleteAndTheAnswerDecides) {
  TChildImage& cell = OpenOneImage("1.2.43.1");
  TViewerFrm& form = *viewer;
  form.MeasureItemClick(Item(Annotation::kLength));
  // Three lengths, well apart; a click on the middle of one catches it whole. (A foot
  // on an exactly horizontal or vertical line never counts as inside it, so they slant.)
  const QPoint starts[] = {{300, 150}, {300, 300}, {300, 450}};
  const QPoint run(300, 40);
  for (const QPoint& start : starts) Drag(cell, {start, start + run});
  ASSERT_EQ(cell.current->annotations.size(), 3u);
  auto middleOf = [&](QPoint start) { return start + run / 2; };
  auto rowsLeft = [&] {
    std::vector<float> rows;
    for (const auto& annotation : cell.current->annotations) rows.push_back(annotation->y[0]);
    return rows;
  };
  const std::vector<float> rows = rowsLeft();

  struct Case {
    const char* what;
    std::vector<QPoint> path;  // one point: a click without a move
    std::optional<bool> answer;
    std::vector<float> left;
  } cases[] = {
      {"No keeps the clicked one", {middleOf(starts[1])}, false, rows},
      {"beside every measurement: nothing asked", {{700, 560}}, std::nullopt, rows},
      // The one refused before is not taken along.
      {"Yes deletes the clicked one only", {middleOf(starts[0])}, true, {rows[1], rows[2]}},
      // (The right drag zooms the series: last, as it moves the measurements on screen.)
      {"a right drag over one: nothing asked",
       {middleOf(starts[1]), middleOf(starts[1]) + QPoint(4, 3)}, std::nullopt, {rows[1], rows[2]}},
  };
  for (const Case& c : cases) {
    const size_t asked = prompt.messages.size();
    if (c.answer) prompt.okCancelAnswers = {*c.answer};
    Drag(cell, c.path, Qt::RightButton);
    EXPECT_EQ(prompt.messages.size(), asked + (c.answer ? 1 : 0)) << c.what;
    if (c.answer) {
      EXPECT_EQ(prompt.Last(), ": Delete?") << c.what;
    }
    EXPECT_EQ(rowsLeft(), c.left) << c.what;
    for (const auto& annotation : cell.current->annotations) {
      EXPECT_FALSE(annotation->moving) << c.what;
      // A refused delete leaves nothing marked for the Delete key.
      EXPECT_FALSE(annotation->selected) << c.what;
    }
  }
  // The Delete key deletes what a left click selected, and nothing else.
  form.ResetBtnClick();
  for (const QPoint& start : starts) {
    form.MeasureItemClick(Item(Annotation::kLength));
    Drag(cell, {start, start + run});
  }
  form.WLButton->click();  // out of measure mode: a left click only catches
  Drag(cell, {middleOf(starts[2])});
  ASSERT_TRUE(cell.current->annotations[2]->selected);
  QTest::keyClick(&form, Qt::Key_Delete);
  EXPECT_EQ(rowsLeft(), (std::vector<float>{rows[0], rows[1]}));
  // With nothing selected the key deletes nothing.
  QTest::keyClick(&form, Qt::Key_Delete);
  EXPECT_EQ(cell.current->annotations.size(), 2u);
  SaveScreenshot(form, "viewer_measurement_deleted");
}

}  // namespace
}  // namespace vrk::test
