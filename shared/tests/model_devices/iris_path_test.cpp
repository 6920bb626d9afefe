/*
 * Checks which picture names count as plain file names, how the images folder is derived from a
 * project path, and how the two rules combine when a stored picture path is resolved.
 */
#include "model/iris.hpp"

#include <gtest/gtest.h>

namespace plix::model {
namespace {

TEST(IrisPicturePath, PlainFileNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"pic.png", true}, {"..png", true}, {"a..b", true}, {".hidden", true}, {"", false},
        {".", false}, {"..", false}, {"../pic.png", false}, {"sub/pic.png", false},
        {"sub\\pic.png", false}, {"/etc/passwd", false}, {"pic.png/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
    // The explicit length 3 keeps the NUL inside the view; built from the bare literal, the view
    // would stop after the a.
    EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
}

TEST(IrisPicturePath, ImagesFolderBesideProject) {
    EXPECT_EQ(images_dir_for("/home/u/songs/My Song.plix"), "/home/u/songs/My Song_images");
    EXPECT_EQ(images_dir_for("/home/u/songs/a.b.plix"), "/home/u/songs/a.b_images");
    EXPECT_EQ(images_dir_for("/home/u/songs/noext"), "/home/u/songs/noext_images");
    // The leading dot belongs to the name here and starts no extension, so nothing is stripped.
    EXPECT_EQ(images_dir_for("/home/u/songs/.plix"), "/home/u/songs/.plix_images");
    // A project path without a folder gives a path relative to the current directory.
    EXPECT_EQ(images_dir_for("song.plix"), "./song_images");
}

TEST(IrisPicturePath, Resolution) {
    auto rel = resolve_image_path("/p/song.plix", "pic.png");
    ASSERT_TRUE(rel.ok()) << rel.error();
    EXPECT_EQ(*rel, "/p/song_images/pic.png");

    // An absolute path comes back unchanged, without the images folder.
    auto abs = resolve_image_path("/p/song.plix", "/data/pics/x.png");
    ASSERT_TRUE(abs.ok());
    EXPECT_EQ(*abs, "/data/pics/x.png");

    for (const char* bad : {"", "../secret.png", "../../etc/passwd", "sub/pic.png", "..", ".",
                            "sub\\..\\x.png"}) {
        EXPECT_FALSE(resolve_image_path("/p/song.plix", bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace plix::model
