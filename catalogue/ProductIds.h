/*
 * Gives each product a fixed number from 2 to 62, without gaps or repeats, for the switches and
 * range tests elsewhere in the catalogue. The values carry meaning beyond being unique: familyOf
 * sorts IDs by numeric limits, and productFacts tests ranges of them. Renumbering a product can
 * therefore change its family, and with it the builder that makes its entry.
 */
#pragma once

/** The catalogue ID of every product, named after the product. Code that means one product
    says so with its name; ranges of IDs go through familyOf (ProductSpec.h) and product facts
    through productFacts (ProductFacts.h). */
namespace kivsuite::products
{

// Dynamics
inline constexpr int torvik = 2;
inline constexpr int bramel = 3;
inline constexpr int quillon = 4;
inline constexpr int zandor = 5;
inline constexpr int hesper = 6;
inline constexpr int lumiro = 7;
inline constexpr int fennic = 8;
inline constexpr int ostrel = 9;
inline constexpr int calveth = 10;
// From rundel to essary, 11 to 18, the IDs are the ones addEqualiserFacts has cases for; they need
// to stay together because productFacts picks them by range.
inline constexpr int rundel = 11;
inline constexpr int mireth = 12;
inline constexpr int yaskel = 13;
inline constexpr int gorvan = 14;
inline constexpr int tessar = 15;
inline constexpr int palomb = 16;
inline constexpr int vintro = 17;
inline constexpr int essary = 18;
inline constexpr int drovel = 19;
// The upper limit of the dynamics family in familyOf, which takes in everything up to 20.
inline constexpr int kaspen = 20;

// Colour
inline constexpr int xandel = 21;
inline constexpr int yorvel = 22;
inline constexpr int zelmar = 23;
inline constexpr int aubrel = 24;
inline constexpr int belmic = 25;
inline constexpr int quessel = 26;
inline constexpr int sorvel = 27;
inline constexpr int epsel = 28;
inline constexpr int yallim = 29;
inline constexpr int grelby = 30;

// Time
inline constexpr int alvern = 31;
inline constexpr int brisel = 32;
inline constexpr int corwyl = 33;
inline constexpr int delvane = 34;
inline constexpr int elmora = 35;
inline constexpr int faruel = 36;
inline constexpr int gisbel = 37;
inline constexpr int hovrel = 38;
inline constexpr int istrel = 39;
// The last ID that gets the long reverb and delay tail in productFacts.
inline constexpr int jovane = 40;
inline constexpr int kelmar = 41;
inline constexpr int lorvic = 42;
inline constexpr int marnel = 43;
inline constexpr int nevrin = 44;
inline constexpr int ombrel = 45;
inline constexpr int parvel = 46;
inline constexpr int quorin = 47;
inline constexpr int rasmel = 48;

// Colour
inline constexpr int sevrin = 49;
// Colour has a second block, 49 to 54, which familyOf tests before the time limit of 48.
inline constexpr int wemral = 50;
inline constexpr int varnel = 51;
inline constexpr int ulvane = 52;
inline constexpr int tamsel = 53;
inline constexpr int hathel = 54;

// Instrument
inline constexpr int imbrel = 55;
inline constexpr int jastel = 56;
inline constexpr int korvel = 57;
inline constexpr int lemvar = 58;
inline constexpr int morvaine = 59;
inline constexpr int nalder = 60;
inline constexpr int orsel = 61;
// Equal to lastProductId; a higher ID still counts as an instrument in familyOf.
inline constexpr int pivrel = 62;

} // namespace kivsuite::products
