/*
 * Declares four text helpers; views returned by trim and split point into the caller's characters.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string_view trim(std::string_view text);
std::vector<std::string_view> split(std::string_view text, char separator);
std::string to_upper(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
