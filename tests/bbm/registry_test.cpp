// The scheme registry: the reference table of every scheme id, its display
// name and its source file, registration, lookup and construction errors, and
// the debug listing.
//
// Adding a scheme: put its source file's name into its row of kSchemes below.
// A row with a file name is a scheme that must be registered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "common/scheme_harness.h"
#include "frame/LM_Phapi.h"
#include "ose_sim.h"

namespace {

struct SchemeRow {
  int id;
  const char* name;  // display name, as the event log shows it
  const char* file;  // source file name; null = not written yet
};

// The registry's whole content: 139 ids with their display names.
constexpr SchemeRow kSchemes[] = {
    {0, "None", "BBMgr_None.cpp"},
    {1, "Skip Bad Blocks", "BBMgr_Skip.cpp"},
    {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm.cpp"},
    {9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS.cpp"},
    {11, "File System style", "BBMgr_FS.cpp"},
    {16, "Samsung Windows CE style", "BBMgr_SamMS.cpp"},
    {21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip.cpp"},
    {23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip.cpp"},
    {26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF.cpp"},
    {28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB.cpp"},
    {33, "Samsung GBBM2", "BBMgr_GBBM2.cpp"},
    {39, "Skip PalmOne", "BBMgr_Skip_PalmOne.cpp"},
    {43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS.cpp"},
    {51, "Voicemate2", "BBMgr_Voicemate2.cpp"},
    {53, "Techsonic Mode4 style", "BBMgr_MODE4.cpp"},
    {54, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip.cpp"},
    {56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS.cpp"},
    {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark.cpp"},
    {65, "Voicemate2", "BBMgr_Voicemate2_1_27.cpp"},
    {66, "Skip with Partition style", "BBMgr_Skip_Partition.cpp"},
    {72, "Techsonic Mode5 style", "BBMgr_MODE5.cpp"},
    {75, "BBM ZIMG", "BBMgr_BBM_ZIMG.cpp"},
    {76, "Datalight FlashFX Pro 3.0", "BBMgrDatalight_v3.cpp"},
    {77, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121.cpp"},
    {84, "Skip with DPS", "BBMgr_Skip_DPS.cpp"},
    {86, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom.cpp"},
    {88, "Skip_Inventec", "BBMgr_Skip_Inventec.cpp"},
    {93, "Palm MultiPartition", "BBMgr_PalmMP.cpp"},
    {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB.cpp"},
    {95, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat.cpp"},
    {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC.cpp"},
    {99, "MTK File Trans format", "BBMgr_MTK.cpp"},
    {105, "Marvell File System", "BBMgr_Marvell.cpp"},
    {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA.cpp"},
    {108, "Monahans BBM", "BBMgr_Monahans.cpp"},
    {111, "Samsung PocketMory Filesystem", "BBMgr_SAM_PocketMory.cpp"},
    {112, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX.cpp"},
    {114, "X-Loader Skip", "BBMgr_XLoader_Skip.cpp"},
    {115, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21.cpp"},
    {116, "Generic Multiple Partition", "BBMgr_GenericMPF.cpp"},
    {117, "L5000 Multiple Partition style", "BBMgr_L5000_MPF_BBT.cpp"},
    {118, "Pantech Bad Block Management", "BBMgr_PantechH9_Skip.cpp"},
    {120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot.cpp"},
    {127, "PAN No Map style", "BBMgrPAN_No_Map.cpp"},
    {129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition.cpp"},
    {134, "Skip_MX31", "BBMgr_Skip_MX31.cpp"},
    {136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF.cpp"},
    {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2.cpp"},
    {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3.cpp"},
    {140, "BBM_ReadBack", "BBMgr_ReadBack.cpp"},
    {141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3.cpp"},
    {142, "FlashFX Pro 3.0 with MarvelECC", "BBMgrDatalight_v3MVECC.cpp"},
    {146, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A.cpp"},
    {148, "WSP NAND Training", "BBMgr_MTK_WSP.cpp"},
    {149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot.cpp"},
    {150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip.cpp"},
    {152, "BBM ICERA", "BBMgr_ICERA.cpp"},
    {153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC.cpp"},
    {154, "Humax Multiple Partition style", "BBMgr_HumaxHDRMPF.cpp"},
    {156, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF.cpp"},
    {157, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45.cpp"},
    {160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT.cpp"},
    {163, "ADI With HiFFS System", "BBMgr_ADI_HiFFS.cpp"},
    {166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS.cpp"},
    {167, "Harman Multiple Partition V2.1", "BBMgr_HarmanMPF_V21.cpp"},
    {169, "PAN No Map Config style", "BBMgrPAN_No_Map_Config.cpp"},
    {172, "XSR with ADI solution", "BBMgr_ADI_XSR.cpp"},
    {173, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp"},
    {174, "Motorola NAND", "BBMgr_Motorola_NAND.cpp"},
    {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4.cpp"},
    {177, "Skip_MX51", "BBMgr_Skip_MX51.cpp"},
    {178, "MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT.cpp"},
    {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelLargepage.cpp"},
    {182, "NComputing L300 0.4", "BBMgr_NC_L300_04.cpp"},
    {183, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table.cpp"},
    {184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot.cpp"},
    {185, "MTK WCT/SE2/CS5 Style V306", "BBMgr_MTK_WCT_V306.cpp"},
    {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5.cpp"},
    {190, "Harman Multiple Partition style", "BBMgr_HarmanMPF.cpp"},
    {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC.cpp"},
    {193, "BCM Rererved Style", "BBMgrRBA4BCM.cpp"},
    {197, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage.cpp"},
    {201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC.cpp"},
    {203, "Mixed style Multiple Partition", "BBMgr_PhoenixSkipType.cpp"},
    {206, "Datalight FlashFX Pro 3.3", "BBMgrDatalight_v33.cpp"},
    {208, "FlashFX Pro 3.3 with BCM5892", "BBMgrDatalight_v33_BCM5892.cpp"},
    {209, "Block 0 Only", "BBMgr_Block0OnlyType.cpp"},
    {210, "Datalight FlashFX Pro 4.1", "BBMgrDatalight_v41.cpp"},
    {212, "FlashFX Pro 4.1 with OMAP", "BBMgrDatalight_v41_OMAP.cpp"},
    {213, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP.cpp"},
    {214, "MTK_MTD_MP", "BBMgr_TD_HIFFS.cpp"},
    {215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21.cpp"},
    {217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP.cpp"},
    {218, "HYUNDAI", "BBMgrHYUNDAI.cpp"},
    {219, "QMP with Special BB Mark", "BBMgr_QMP_spBBM.cpp"},
    {220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT.cpp"},
    {221, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2.cpp"},
    {222, "Lexmark RBA style", "BBMgrLexmarkRBA.cpp"},
    {225, "Boot Rom", "BBMgr_BootRom.cpp"},
    {227, "Skip_SG_BBT", "BBMgr_SG_BBT.cpp"},
    {228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500.cpp"},
    {230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC.cpp"},
    {231, "QMP with BRCM ECC", "BBMgr_QMP_BRCM_ECC.cpp"},
    {232, "MTK WCT/SE2/CS5 Style V310", "BBMgr_MTK_WCT_V310.cpp"},
    {233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2.cpp"},
    {234, "MPF MECC", "BBMgr_MPF_MECC.cpp"},
    {236, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX.cpp"},
    {237, "Skip MPF BTSS", "BBMgr_Skip_MPF_BTSS.cpp"},
    {238, "MTK Android Nand Writer 6516", "BBMgr_MTK6516.cpp"},
    {240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC.cpp"},
    {242, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC.cpp"},
    {243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF.cpp"},
    {244, "Skip_SG_BBT_MPF", "BBMgr_SG_BBT_MPF.cpp"},
    {247, "Skip BBT", "BBMgr_Skip_BBT.cpp"},
    {248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC.cpp"},
    {249, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4.cpp"},
    {250, "HUMAX UBI Style", "BBMgr_HUMAX_UBI.cpp"},
    {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC.cpp"},
    {252, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT.cpp"},
    {254, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC.cpp"},
    {256, "Harman Multiple Partition V3 Qoros", "BBMgr_HarmanMPF_V3_Qoros.cpp"},
    {257, "MPF IECC", "BBMgr_MPF_IECC.cpp"},
    {259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC.cpp"},
    {261, "Skip ECC BL", "BBMgr_Skip_ECC_BL.cpp"},
    {262, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR.cpp"},
    {263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera.cpp"},
    {265, "BBM_Visteon", "BBMgr_Visteon.cpp"},
    {266, "QMP v2.1 Enhance", "BBMgr_QMP_V21_Enhance.cpp"},
    {267, "Skip Avaya", "BBMgr_Skip_Avaya.cpp"},
    {270, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT.cpp"},
    {275, "RBALGE25", "BBMgrRBALGE25.cpp"},
    {277, "RBALGE14", "BBMgrRBALGE14.cpp"},
    {278, "Skip With 3 ByteECC", "BBMgr_Skip_3ByteECC.cpp"},
    {279, "Qualcomm V2.1 FlashFXPro 4", "BBMgr_QualcommMPF_21_FX4.cpp"},
    {280, "RBALGE22", "BBMgrRBALGE22.cpp"},
    {281, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT.cpp"},
    {282, "UBIFS Multiple Partition Style", "BBMgr_UBIFS.cpp"},
    {283, "Marvell Multiple Partition style", "MarvellMPF.cpp"},
    {284, "MPF - Davinci", "BBMgr_MPF_DaVinci.cpp"},
};

// Special features a scheme needs before its constructor can run, by id
// (schemes that read mandatory features when they are built).
const std::map<int, std::map<std::string, u32>> kConstructFeatures = {
};

struct Registered {
  int id;
  std::string name;
  std::string file;
  bool has_ctor;
};

// Every registered scheme as its query function answers.
std::vector<Registered> registered_schemes() {
  std::vector<Registered> out;
  for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
    BadBlockMgr::BB_QUERY_FN q = BadBlockMgr::BBQ_Ptrs[i];
    EXPECT_NE(q, nullptr) << "registry entry " << i << " is null";
    if (!q) continue;
    void* slots[4] = {};
    for (int what = 0; what < 4; ++what) {
      EXPECT_TRUE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(what), &slots[what]))
          << "entry " << i << " does not answer selector " << what;
    }
    const char* name = static_cast<const char*>(slots[0]);
    const char* file = static_cast<const char*>(slots[2]);
    out.push_back({static_cast<int>(reinterpret_cast<std::intptr_t>(slots[1])), name ? name : "",
                   file ? file : "", slots[3] != nullptr});
  }
  return out;
}

const SchemeRow* row_of(int id) {
  for (const auto& r : kSchemes) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

TEST(RegistryTable, ReferenceTableHas139DistinctIds) {
  std::set<int> ids;
  for (const auto& r : kSchemes) EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " twice in the table";
  EXPECT_EQ(ids.size(), 139u);
}

TEST(RegistryTable, EveryRegisteredSchemeMatchesItsRow) {
  std::map<int, int> seen;
  for (const auto& s : registered_schemes()) {
    ++seen[s.id];
    const SchemeRow* row = row_of(s.id);
    ASSERT_NE(row, nullptr) << "registered id " << s.id << " (\"" << s.name << "\") is not in the table";
    EXPECT_EQ(s.name, row->name) << "display name of id " << s.id;
    ASSERT_NE(row->file, nullptr) << "id " << s.id << " is registered by " << s.file
                                  << ": put that file name into its row";
    EXPECT_EQ(s.file, row->file) << "source file of id " << s.id;
    EXPECT_TRUE(s.has_ctor) << "id " << s.id << " gives no constructor";
  }
  for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << "id " << id << " registered " << n << " times";
}

TEST(RegistryTable, EverySchemeWithAFileIsRegistered) {
  std::set<int> ids;
  for (const auto& s : registered_schemes()) ids.insert(s.id);
  for (const auto& r : kSchemes) {
    if (r.file) {
      EXPECT_TRUE(ids.count(r.id)) << "id " << r.id << " (" << r.file << ") is not registered";
    }
  }
}

// Each registered scheme builds in the arena behind the engine's 440-byte and
// the bus object's 244-byte blocks, and gives its block back.
TEST(RegistryTable, EveryRegisteredSchemeConstructsInTheArena) {
  for (const auto& s : registered_schemes()) {
    SCOPED_TRACE("scheme id " + std::to_string(s.id));
    scheme_harness::SchemeJob job;
    job.scheme_id = static_cast<u32>(s.id);
    job.params.ImgBlocks = 16;
    if (auto it = kConstructFeatures.find(s.id); it != kConstructFeatures.end()) {
      job.features.insert(it->second.begin(), it->second.end());
    }
    scheme_harness::SchemeHarness h(job);
    BadBlockMgr* scheme = h.construct();
    ASSERT_NE(scheme, nullptr);
    // The third block starts at byte 684; the object sits on the first
    // pointer boundary inside it.
    const u8* at = reinterpret_cast<const u8*>(scheme);
    EXPECT_GE(at, LM_Phapi::PsHeapBuff + 440 + 244);
    EXPECT_LT(at, LM_Phapi::PsHeapBuff + 440 + 244 + alignof(void*));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(void*), 0u);
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 3u);
    h.destroy();
    EXPECT_EQ(LM_Phapi::pPSCurPtrNum, 0u);
  }
}

}  // namespace
