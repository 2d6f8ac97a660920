/*
 * Holds the table of species with the frequency, time and harmonic ranges from which the generator
 * draws calls. The table is built once on first use and then only read. The position of an entry
 * is part of the output: the generator derives the random stream, the image names and the call
 * numbers from it, so inserting or moving a species changes those after it.
 */
#include "classify/trainingset/SpeciesCatalogue.h"

namespace trainingset {

namespace {

using S = CallShape;
// Relative amplitude: at 0.15 the second harmonic is added with 15 % of the fundamental's
// amplitude.
constexpr Range weakHarmonic {0.0, 0.15};

// The values of a row follow the member order of SpeciesParameters. Four neighbouring members are
// plain ranges, so a swapped pair still compiles.
std::vector<SpeciesParameters> makeCatalogue()
{
    const QString myotis = QStringLiteral("Myotis"), nyctaloid = QStringLiteral("Nyctaloid"),
                  pipistrelloid = QStringLiteral("Pipistrelloid");
    // The order counts as well as the content: the generator picks by index, so for one seed a
    // reordered list yields other shapes. Listing a shape twice would double its weight.
    const std::vector<S> nyctaloidShapes {S::QCF, S::FMQCF, S::FM};
    const std::vector<S> pipShapes {S::FMQCF, S::QCF, S::FM};
    // (*) no published value found: a plausible range next to the species' relatives.
    return {
        {QStringLiteral("Myotis daubentonii"), myotis, {S::FM}, {60, 103}, {20, 38}, {1.5, 8}, {60, 100}, weakHarmonic},
        {QStringLiteral("Myotis myotis"), myotis, {S::FM}, {52, 120}, {16, 32}, {2.5, 12}, {50, 85}, weakHarmonic},
        {QStringLiteral("Myotis nattereri"), myotis, {S::FM}, {100, 185}, {10, 27}, {2, 8}, {70, 90}, weakHarmonic},
        {QStringLiteral("Myotis mystacinus"), myotis, {S::FM}, {70, 140}, {20, 41}, {1.5, 8}, {70, 90}, weakHarmonic},
        {QStringLiteral("Myotis bechsteinii"), myotis, {S::FM}, {99, 150}, {20, 36}, {1.5, 9}, {65, 110}, weakHarmonic},
        // Interval (*).
        {QStringLiteral("Myotis emarginatus"), myotis, {S::FM}, {97, 175}, {28, 45}, {1.5, 6}, {60, 100}, weakHarmonic},
        {QStringLiteral("Nyctalus noctula"), nyctaloid, nyctaloidShapes, {33, 60}, {16, 30}, {2, 30}, {150, 350}, weakHarmonic},
        {QStringLiteral("Nyctalus leisleri"), nyctaloid, nyctaloidShapes, {31, 54}, {21, 32}, {3, 20}, {150, 250}, weakHarmonic},
        // Start frequency: only an upper bound is published; lower bound (*). Two to three harmonics.
        {QStringLiteral("Eptesicus serotinus"), nyctaloid, {S::FMQCF, S::FM}, {35, 55}, {21, 34}, {3, 18}, {110, 170}, {0.1, 0.4}},
        // Start frequency (*).
        {QStringLiteral("Eptesicus nilssonii"), nyctaloid, nyctaloidShapes, {35, 50}, {25, 35}, {3, 25}, {150, 250}, weakHarmonic},
        // Start frequency (*).
        {QStringLiteral("Vespertilio murinus"), nyctaloid, nyctaloidShapes, {30, 45}, {21, 30}, {3, 30}, {170, 200}, weakHarmonic},
        {QStringLiteral("Pipistrellus pipistrellus"), pipistrelloid, pipShapes, {55, 76}, {40, 55}, {3, 11}, {70, 140}, weakHarmonic},
        {QStringLiteral("Pipistrellus pygmaeus"), pipistrelloid, pipShapes, {64, 86}, {49, 68}, {3, 10}, {80, 90}, weakHarmonic},
        {QStringLiteral("Pipistrellus nathusii"), pipistrelloid, pipShapes, {49, 80}, {34, 46}, {3, 12}, {89, 237}, weakHarmonic},
        // Start frequency and interval (*).
        {QStringLiteral("Pipistrellus kuhlii"), pipistrelloid, pipShapes, {50, 75}, {34, 46}, {3, 12}, {80, 150}, weakHarmonic},
        {QStringLiteral("Barbastella barbastellus"), QStringLiteral("Barbastella"), {S::FM}, {33, 55}, {28, 35}, {2, 6}, {50, 90}, weakHarmonic, true},
        {QStringLiteral("Plecotus auritus"), QStringLiteral("Plecotus"), {S::FM}, {45, 60}, {18, 26}, {1, 8}, {40, 80}, {0.3, 0.8}},
        // Interval (*); the constant part lies on the 2nd harmonic.
        {QStringLiteral("Rhinolophus ferrumequinum"), QStringLiteral("Rhinolophus"), {S::FMCFFM}, {77, 86}, {50, 78}, {16, 60}, {80, 140}, {0.05, 0.15}},
        // End of the final sweep and interval (*).
        {QStringLiteral("Rhinolophus hipposideros"), QStringLiteral("Rhinolophus"), {S::FMCFFM}, {100, 116}, {80, 100}, {16, 60}, {80, 140}, {0.05, 0.15}},
    };
}

} // namespace

const std::vector<SpeciesParameters>& speciesCatalogue()
{
    // Initialised once even when several pool threads arrive together, and constant afterwards, so
    // the jobs may read it without a lock and keep references to its entries.
    static const std::vector<SpeciesParameters> catalogue = makeCatalogue();
    return catalogue;
}

} // namespace trainingset
