/*
 * Checks which picture a card code selects and what the drawn pictures look like. The index
 * function is tested alone with plain numbers; the other tests ask CCardImages for pictures by
 * resource id and look at sizes and single pixels, so a change in drawing style passes as long as
 * corners, masks and differences between cards hold.
 */
#include "table/widgets/card_images.h"

#include <gtest/gtest.h>

#include <QImage>

#include "table_widgets/test_app.h"

namespace kelt::table {
namespace {

// A suit's 13 codes run from the 4 up to the 2 and end with the 3, while its pictures begin with
// the 3. Code 40 is 3 * 13 + 1, so its picture is 39 + 2 = 41; code 25 is 13 + 12 and wraps round
// to 13. Codes 52 and 53 stay as they are, and the codes just outside 0..53 give -1.
TEST(TableViewCards, CardImageIndexPutsTheThreeFirst) {
    struct Case {
        int code, index;
    } cases[] = {
        {12, 0},  {25, 13}, {38, 26}, {51, 39},  // the 3 of each suit leads its set
        {0, 1},   {11, 12}, {40, 41},            // 4 of diamonds, 2 of diamonds, black five
        {52, 52}, {53, 53}, {-1, -1}, {54, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardImageIndex(c.code), c.index) << "code " << c.code;
    }
}

class TableViewCardPictures : public testing::Test {
protected:
    // Qt needs the application object before a QPixmap is made; once for the suite is enough.
    static void SetUpTestSuite() { TestApp(); }
};

TEST_F(TableViewCardPictures, EverySetHasItsSizeAndRoundedCorners) {
    // At ratio 2 a 71 x 96 face keeps that logical size but holds 142 x 192 pixels.
    CCardImages images(2.0);
    struct Set {
        int first, count, w, h;
    } sets[] = {
        {IDB_CARD_FACE_LARGE, 54, 71, 96}, {IDB_CARD_FACE_SIDE, 54, 68, 50},
        {IDB_CARD_FACE_SMALL, 54, 50, 68}, {IDB_CARD_BACK_LARGE, 1, 71, 96},
        {IDB_CARD_BACK_LEFT, 1, 68, 50},   {IDB_CARD_BACK_TOP, 1, 50, 68},
        {IDB_CARD_BACK_RIGHT, 1, 68, 50},  {IDB_CARD_BACK_DECK, 1, 50, 68},
    };
    for (const Set& s : sets) {
        for (int id = s.first; id < s.first + s.count; ++id) {
            const QPixmap& p = images.Picture(id);
            ASSERT_FALSE(p.isNull()) << id;
            EXPECT_EQ(p.deviceIndependentSize().toSize(), QSize(s.w, s.h)) << id;
            EXPECT_EQ(p.size(), QSize(2 * s.w, 2 * s.h)) << id;  // drawn at the pixel ratio
            const QImage img = p.toImage();
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << id;  // the table shows through the corner
            EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, 3)), 255) << id;
        }
    }
}

TEST_F(TableViewCardPictures, FacesDiffer) {
    CCardImages images;
    // Neighbouring ranks and the same rank in another suit must not share a picture.
    const QImage three = images.Picture(IDB_CARD_FACE_LARGE + 0).toImage();
    EXPECT_NE(three, images.Picture(IDB_CARD_FACE_LARGE + 1).toImage());
    EXPECT_NE(three, images.Picture(IDB_CARD_FACE_LARGE + 13).toImage());
    EXPECT_NE(images.Picture(IDB_CARD_FACE_SMALL + 52).toImage(),
              images.Picture(IDB_CARD_FACE_SMALL + 53).toImage());
}

TEST_F(TableViewCardPictures, MasksAreWhiteOutsideTheCard) {
    CCardImages images;
    for (int id : {IDB_CARD_MASK_LARGE, IDB_CARD_MASK_SIDE, IDB_CARD_MASK_SMALL}) {
        const QImage m = images.Picture(id).toImage();
        ASSERT_FALSE(m.isNull()) << id;
        // qRgb carries full alpha, so a transparent corner, which the faces must have, would fail
        // here.
        EXPECT_EQ(m.pixel(0, 0), qRgb(255, 255, 255)) << id;
        EXPECT_EQ(m.pixel(m.width() / 2, m.height() / 2), qRgb(0, 0, 0)) << id;
    }
}

TEST_F(TableViewCardPictures, UnknownIdsHaveNoPicture) {
    CCardImages images;
    for (int id : {28596, 28714, 28785, 28793, 0}) {
        EXPECT_TRUE(images.Picture(id).isNull()) << id;
    }
}

}  // namespace
}  // namespace kelt::table
