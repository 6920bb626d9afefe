// Reference data of the 118 elements as the recipe reads them: standard atomic weight (the mass
// number of the longest-lived isotope where there is none), first ionization energy and electron
// affinity in eV, group and the electron count of the outermost shell.
#include "synths/alchemy/chemistry/recipe.hpp"

#include <array>

namespace plix::synths::alchemy {

namespace {

struct Row {
    float weight;
    float ionization;
    float affinity;
    std::uint8_t group;
    std::uint8_t valence;
};

// Index Z - 1.
constexpr std::array<Row, 118> kElements{{
    {1.008f, 13.598f, 0.754f, 1, 1},        // H
    {4.0026f, 24.587f, 0.0f, 18, 2},        // He
    {6.94f, 5.392f, 0.618f, 1, 1},          // Li
    {9.0122f, 9.323f, 0.0f, 2, 2},          // Be
    {10.81f, 8.298f, 0.277f, 13, 3},        // B
    {12.011f, 11.26f, 1.263f, 14, 4},       // C
    {14.007f, 14.534f, 0.0f, 15, 5},        // N
    {15.999f, 13.618f, 1.461f, 16, 6},      // O
    {18.998f, 17.423f, 3.339f, 17, 7},      // F
    {20.180f, 21.565f, 0.0f, 18, 8},        // Ne
    {22.990f, 5.139f, 0.548f, 1, 1},        // Na
    {24.305f, 7.646f, 0.0f, 2, 2},          // Mg
    {26.982f, 5.986f, 0.441f, 13, 3},       // Al
    {28.085f, 8.152f, 1.385f, 14, 4},       // Si
    {30.974f, 10.487f, 0.746f, 15, 5},      // P
    {32.06f, 10.36f, 2.077f, 16, 6},        // S
    {35.45f, 12.968f, 3.617f, 17, 7},       // Cl
    {39.948f, 15.76f, 0.0f, 18, 8},         // Ar
    {39.098f, 4.341f, 0.501f, 1, 1},        // K
    {40.078f, 6.113f, 0.025f, 2, 2},        // Ca
    {44.956f, 6.561f, 0.188f, 3, 2},        // Sc
    {47.867f, 6.828f, 0.079f, 4, 2},        // Ti
    {50.942f, 6.746f, 0.525f, 5, 2},        // V
    {51.996f, 6.767f, 0.666f, 6, 1},        // Cr
    {54.938f, 7.434f, 0.0f, 7, 2},          // Mn
    {55.845f, 7.902f, 0.163f, 8, 2},        // Fe
    {58.933f, 7.881f, 0.661f, 9, 2},        // Co
    {58.693f, 7.64f, 1.156f, 10, 2},        // Ni
    {63.546f, 7.726f, 1.228f, 11, 1},       // Cu
    {65.38f, 9.394f, 0.0f, 12, 2},          // Zn
    {69.723f, 5.999f, 0.43f, 13, 3},        // Ga
    {72.630f, 7.9f, 1.233f, 14, 4},         // Ge
    {74.922f, 9.815f, 0.814f, 15, 5},       // As
    {78.971f, 9.752f, 2.021f, 16, 6},       // Se
    {79.904f, 11.814f, 3.365f, 17, 7},      // Br
    {83.798f, 14.0f, 0.0f, 18, 8},          // Kr
    {85.468f, 4.177f, 0.486f, 1, 1},        // Rb
    {87.62f, 5.695f, 0.048f, 2, 2},         // Sr
    {88.906f, 6.217f, 0.307f, 3, 2},        // Y
    {91.224f, 6.634f, 0.426f, 4, 2},        // Zr
    {92.906f, 6.759f, 0.893f, 5, 1},        // Nb
    {95.95f, 7.092f, 0.748f, 6, 1},         // Mo
    {97.90721f, 7.28f, 0.55f, 7, 2},        // Tc
    {101.07f, 7.361f, 1.05f, 8, 1},         // Ru
    {102.91f, 7.459f, 1.137f, 9, 1},        // Rh
    {106.42f, 8.337f, 0.562f, 10, 8},       // Pd: the fourth shell is the outermost, full
    {107.87f, 7.576f, 1.302f, 11, 1},       // Ag
    {112.41f, 8.994f, 0.0f, 12, 2},         // Cd
    {114.82f, 5.786f, 0.3f, 13, 3},         // In
    {118.71f, 7.344f, 1.112f, 14, 4},       // Sn
    {121.76f, 8.608f, 1.046f, 15, 5},       // Sb
    {127.60f, 9.01f, 1.971f, 16, 6},        // Te
    {126.90f, 10.451f, 3.059f, 17, 7},      // I
    {131.29f, 12.13f, 0.0f, 18, 8},         // Xe
    {132.91f, 3.894f, 0.472f, 1, 1},        // Cs
    {137.33f, 5.212f, 0.145f, 2, 2},        // Ba
    {138.91f, 5.577f, 0.5f, 3, 2},          // La
    {140.12f, 5.539f, 0.5f, 0, 2},          // Ce
    {140.91f, 5.473f, 0.5f, 0, 2},          // Pr
    {144.24f, 5.525f, 0.5f, 0, 2},          // Nd
    {144.91276f, 5.582f, 0.5f, 0, 2},       // Pm
    {150.36f, 5.644f, 0.5f, 0, 2},          // Sm
    {151.96f, 5.67f, 0.5f, 0, 2},           // Eu
    {157.25f, 6.15f, 0.5f, 0, 2},           // Gd
    {158.93f, 5.864f, 0.5f, 0, 2},          // Tb
    {162.50f, 5.939f, 0.5f, 0, 2},          // Dy
    {164.93f, 6.022f, 0.5f, 0, 2},          // Ho
    {167.26f, 6.108f, 0.5f, 0, 2},          // Er
    {168.93f, 6.184f, 0.5f, 0, 2},          // Tm
    {173.05f, 6.254f, 0.0f, 0, 2},          // Yb
    {174.97f, 5.426f, 0.34f, 0, 2},         // Lu
    {178.49f, 6.825f, 0.0f, 4, 2},          // Hf
    {180.95f, 7.89f, 0.322f, 5, 2},         // Ta
    {183.84f, 7.98f, 0.815f, 6, 2},         // W
    {186.21f, 7.88f, 0.15f, 7, 2},          // Re
    {190.23f, 8.7f, 1.1f, 8, 2},            // Os
    {192.22f, 9.1f, 1.565f, 9, 2},          // Ir
    {195.08f, 9.0f, 2.128f, 10, 1},         // Pt
    {196.97f, 9.226f, 2.309f, 11, 1},       // Au
    {200.59f, 10.438f, 0.0f, 12, 2},        // Hg
    {204.38f, 6.108f, 0.377f, 13, 3},       // Tl
    {207.2f, 7.417f, 0.364f, 14, 4},        // Pb
    {208.98f, 7.289f, 0.942f, 15, 5},       // Bi
    {209.0f, 8.417f, 1.9f, 16, 6},          // Po
    {210.0f, 9.3f, 2.8f, 17, 7},            // At
    {222.0f, 10.749f, 0.0f, 18, 8},         // Rn
    {223.0f, 4.073f, 0.47f, 1, 1},          // Fr
    {226.0f, 5.278f, 0.1f, 2, 2},           // Ra
    {227.0f, 5.17f, 0.35f, 3, 2},           // Ac
    {232.04f, 6.307f, 1.17f, 0, 2},         // Th
    {231.04f, 5.89f, 0.55f, 0, 2},          // Pa
    {238.02891f, 6.194f, 0.0f, 0, 2},       // U
    {237.0f, 6.266f, 0.48f, 0, 2},          // Np
    {244.0f, 6.026f, 0.0f, 0, 2},           // Pu
    {243.0f, 5.974f, 0.0f, 0, 2},           // Am
    {247.0f, 5.992f, 0.0f, 0, 2},           // Cm
    {247.0f, 6.198f, 0.0f, 0, 2},           // Bk
    {251.0f, 6.282f, 0.0f, 0, 2},           // Cf
    {252.0f, 6.42f, 0.0f, 0, 2},            // Es
    {257.0f, 6.5f, 0.0f, 0, 2},             // Fm
    {258.0f, 6.58f, 0.0f, 0, 2},            // Md
    {259.0f, 6.65f, 0.0f, 0, 2},            // No
    {262.0f, 0.0f, 0.0f, 0, 3},             // Lr
    {267.0f, 0.0f, 0.0f, 4, 2},             // Rf
    {268.0f, 0.0f, 0.0f, 5, 2},             // Db
    {271.0f, 0.0f, 0.0f, 6, 2},             // Sg
    {274.0f, 0.0f, 0.0f, 7, 2},             // Bh
    {269.0f, 0.0f, 0.0f, 8, 2},             // Hs
    {276.0f, 0.0f, 0.0f, 9, 2},             // Mt
    {281.0f, 0.0f, 0.0f, 10, 2},            // Ds
    {281.0f, 0.0f, 0.0f, 11, 2},            // Rg
    {285.0f, 0.0f, 0.0f, 12, 2},            // Cn
    {286.0f, 0.0f, 0.0f, 13, 3},            // Nh
    {289.0f, 0.0f, 0.0f, 14, 4},            // Fl
    {288.0f, 0.0f, 0.0f, 15, 5},            // Mc
    {293.0f, 0.0f, 0.0f, 16, 6},            // Lv
    {294.0f, 0.0f, 0.0f, 17, 7},            // Ts
    {294.0f, 0.0f, 0.0f, 18, 8},            // Og
}};

std::uint8_t period_of(unsigned z) {
    if (z <= 2) return 1;
    if (z <= 10) return 2;
    if (z <= 18) return 3;
    if (z <= 36) return 4;
    if (z <= 54) return 5;
    if (z <= 86) return 6;
    return 7;
}

}  // namespace

ElementProps element_props(std::uint8_t z) {
    ElementProps p;
    p.atomic_number = z;
    if (z == 0 || z > 118) {
        p.weight = static_cast<float>(z == 0 ? 1 : z);
        return p;
    }
    const Row& r = kElements[z - 1];
    p.weight = r.weight;
    p.ionization = r.ionization;
    p.affinity = r.affinity;
    p.electronegativity = (r.ionization + r.affinity) / 2.0f;
    p.period = period_of(z);
    p.group = r.group;
    p.valence = r.valence;
    p.noble = r.group == 18;
    return p;
}

}  // namespace plix::synths::alchemy
