/*
    The agent files the benchmark reads: a typical file of 40 entries, in ASCII and with every
    value in the script of a language (Japanese, Simplified and Traditional Chinese, Korean);
    ordinary, adversarial, CR LF, non-ASCII and UTF-16 files of a given size; and a file whose
    every value is dense non-ASCII text (accented Latin and CJK).
*/
#ifndef BENCHFILES_H
#define BENCHFILES_H

#include "referencekeys.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace BenchFiles {

inline QByteArray typicalFile()
{
    QByteArray text = "/* Partner build */\n\"CFBundleDisplayName\" = \"Sample\";\n"
                      "\"NSHumanReadableCopyright\" = \"Copyright 2026 Partner\";\n"
                      "\"HasAgent\" = \"1\";\n\"ChannelString\" = \"PartnerStore\";\n"
                      "\"MainPid\" = \"5100\";\n\"pid\" = \"5101\";\n"
                      "\"HomeString\" = \"https://partner.example.com/\";\n";
    for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys)
        text += QByteArray("\"") + link.key + "\" = \"https://partner.example.com/" + link.key
            + "?src=app\";\n";
    for (int i = 0; i < 19; ++i)
        text += "\"Extra" + QByteArray::number(i) + "\" = \"https://partner.example.com/extra/"
            + QByteArray::number(i) + "\";\n";
    return text; // 40 entries
}

/// The languages whose typical files have every value in their own script.
inline QStringList scriptLanguages()
{
    return {QStringLiteral("ja"), QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"),
            QStringLiteral("ko")};
}

/// The typical file's 40 entries with every value (but the agent flag) written in the script
/// of language, one of scriptLanguages(), with that script's punctuation between its words.
inline QByteArray scriptTypicalFile(const QString &language)
{
    QStringList words;
    QString separator;
    if (language == QLatin1String("ja")) {
        words = QString::fromUtf8("パートナー アプリ 公式 販売店 案内 購入 登録 更新 導入 製品 "
                                  "説明書 お問い合わせ 利用規約 個人情報 保護方針 会員 窓口 "
                                  "よくある質問 ホーム ページ")
                    .split(QLatin1Char(' '));
        separator = QString::fromUtf8("・");
    } else if (language == QLatin1String("zh-Hans")) {
        words = QString::fromUtf8("合作伙伴 应用 官方 商店 安装 更新 主页 产品 购买 注册 指南 "
                                  "在线帮助 客户服务 查询 订单 常见问题 账户中心 服务条款 "
                                  "隐私政策 渠道")
                    .split(QLatin1Char(' '));
        separator = QString::fromUtf8("，");
    } else if (language == QLatin1String("zh-Hant")) {
        words = QString::fromUtf8("合作夥伴 應用程式 官方 商店 安裝 更新 首頁 產品 購買 註冊 指南 "
                                  "線上說明 客戶服務 查詢 訂單 常見問題 帳戶中心 服務條款 "
                                  "隱私權政策 通路")
                    .split(QLatin1Char(' '));
        separator = QString::fromUtf8("、");
    } else {
        words = QString::fromUtf8("파트너 앱 공식 매장 설치 업데이트 홈 제품 구매 등록 안내 "
                                  "도움말 고객센터 조회 주문 자주묻는질문 계정센터 서비스약관 "
                                  "개인정보처리방침 채널")
                    .split(QLatin1Char(' '));
        separator = QStringLiteral(" ");
    }
    int next = 0;
    const auto value = [&]() {
        const int i = next++;
        const int n = words.size();
        return (words.at(i % n) + separator + words.at((i + 7) % n) + separator
                + words.at((i + 13) % n))
            .toUtf8();
    };
    const auto entry = [](const QByteArray &key, const QByteArray &value) {
        return "\"" + key + "\" = \"" + value + "\";\n";
    };
    QByteArray text = "/* " + value() + " */\n";
    text += entry("CFBundleDisplayName", value()) + entry("NSHumanReadableCopyright", value())
        + entry("HasAgent", "1");
    for (const char *key : {"ChannelString", "MainPid", "pid", "HomeString"})
        text += entry(key, value());
    for (const ReferenceKeys::LinkKey &link : ReferenceKeys::linkKeys)
        text += entry(link.key, value());
    for (int i = 0; i < 19; ++i)
        text += entry("Extra" + QByteArray::number(i), value());
    return text; // 40 entries
}

/// Agent-file lines at any size: entries with comments between them, keys distinct.
inline QByteArray ordinaryFile(int size)
{
    QByteArray text = typicalFile();
    for (int i = 0; text.size() < size; ++i) {
        if (i % 10 == 0)
            text += "/* section " + QByteArray::number(i / 10) + " */\n";
        text += "\"Link" + QByteArray::number(i) + "\" = \"https://partner.example.com/links/"
            + QByteArray::number(i) + "?lang=en\";\n";
    }
    return text;
}

/// Long ill-formed lines of the shape that makes the expression's backtracking grow with the
/// square of the line.
inline QByteArray adversarialFile(int size)
{
    const QByteArray line = "\"\";" + QByteArray("\" = \"").repeated(800) + "\n";
    QByteArray text;
    while (text.size() < size)
        text += line;
    return text;
}

/// The ordinary file with CR LF line ends.
inline QByteArray crLfFile(int size)
{
    QByteArray text = ordinaryFile(size);
    return text.replace("\n", "\r\n");
}

/// Entries whose keys and values are mostly not ASCII (Chinese, accented Latin, emoji).
inline QByteArray nonAsciiFile(int size)
{
    QByteArray text = typicalFile();
    for (int i = 0; text.size() < size; ++i) {
        if (i % 10 == 0)
            text += "/* 第 " + QByteArray::number(i / 10) + " 节 */\n";
        text += "\"链接" + QByteArray::number(i) + "\" = \"https://partner.example.com/链接/"
            + QByteArray::number(i) + "?语言=中文&café=😀\";\n";
    }
    return text;
}

/// Entries whose every value is dense accented Latin and CJK text: the texts of a translated
/// application, ASCII keys.
inline QByteArray denseFile(int size)
{
    static const char *const values[] = {
        "Crème brûlée à la façon de l’été — 東京の夏祭りと花火大会のご案内",
        "Ñandú, pingüino y acción: 北京烤鸭的历史与文化，以及餐厅推荐",
        "Zürich, Ærø, Øresund, Łódź — 서울특별시 강남구의 고객센터 안내",
        "Ça répond à vos questions : 常見問題與客戶服務、線上說明",
        "Größenänderung über Schaltflächen — 設定・表示・ヘルプの各メニュー",
        "São Paulo, Kraków, Göteborg — 账户中心、订单查询与隐私政策",
    };
    QByteArray text = typicalFile();
    for (int i = 0; text.size() < size; ++i)
        text += "\"Text" + QByteArray::number(i) + "\" = \"" + values[i % 6] + " "
            + QByteArray::number(i) + "\";\n";
    return text;
}

/// The ordinary file in UTF-16 (little end first), with its byte-order mark.
inline QByteArray utf16File(int size)
{
    const QString text = QString::fromUtf8(ordinaryFile(size / 2));
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace BenchFiles

#endif // BENCHFILES_H
