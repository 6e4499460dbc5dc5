# GoogleTest for the cross build: the targets GTest::gtest and GTest::gtest_main
# come from the sources that mingw-googletest.cmake adds to the build.
if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
  set(GTest_FOUND FALSE)
  set(GTest_NOT_FOUND_MESSAGE "GoogleTest sources were not added to this build")
endif()
