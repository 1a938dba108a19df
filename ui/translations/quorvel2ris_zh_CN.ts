<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CaptureWindow</name>
    <message>
        <source>&amp;Book page address or ISBN</source>
        <translation>图书页面地址或 ISBN(&amp;B)</translation>
    </message>
    <message>
        <source>Paste a book page&apos;s address or ISBN, then press URL</source>
        <comment>the status before the first capture</comment>
        <translation>粘贴图书页面的地址或 ISBN，然后点“抓取”</translation>
    </message>
    <message>
        <source>Open &amp;file</source>
        <translation>打开文件(&amp;F)</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Open the file with the program your desktop uses for RIS files, a reference manager say (Alt+F)</source>
        <translation>用桌面为 RIS 文件设定的程序（例如文献管理软件）打开该文件（Alt+F）</translation>
    </message>
    <message>
        <source>Open fol&amp;der</source>
        <translation>打开文件夹(&amp;D)</translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Show the file&apos;s folder in the file manager (Alt+D)</source>
        <translation>在文件管理器中显示该文件所在的文件夹（Alt+D）</translation>
    </message>
    <message>
        <source>U&amp;ndo last capture</source>
        <translation>撤销上次抓取(&amp;N)</translation>
    </message>
    <message>
        <source>Undo last capture</source>
        <translation>撤销上次抓取</translation>
    </message>
    <message>
        <source>Remove the record this window appended last, while its file still ends with it (Ctrl+Z)</source>
        <translation>删除本窗口最后追加的记录，前提是文件末尾仍是这条记录（Ctrl+Z）</translation>
    </message>
    <message>
        <source>F&amp;older…</source>
        <translation>文件夹(&amp;O)…</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Choose the folder the records go to; it is remembered (Alt+O)</source>
        <translation>选择保存记录的文件夹，下次仍会使用（Alt+O）</translation>
    </message>
    <message>
        <source>Co&amp;re fields only</source>
        <translation>仅核心字段(&amp;R)</translation>
    </message>
    <message>
        <source>Set coo&amp;kie…</source>
        <translation>设置 Cookie(&amp;K)…</translation>
    </message>
    <message>
        <source>Set cookie</source>
        <translation>设置 Cookie</translation>
    </message>
    <message>
        <source>Paste your login cookie for the catalogue; it is saved readable by you alone (Alt+K)</source>
        <translation>粘贴书目网站的登录 Cookie，保存后只有您本人可以读取（Alt+K）</translation>
    </message>
    <message>
        <source>&amp;Clip</source>
        <translation>粘贴(&amp;C)</translation>
    </message>
    <message>
        <source>Clip</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Paste the address from the clipboard into the field (Alt+C)</source>
        <translation>把剪贴板中的地址粘贴到地址栏（Alt+C）</translation>
    </message>
    <message>
        <source>&amp;URL</source>
        <translation>抓取(&amp;U)</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>抓取</translation>
    </message>
    <message>
        <source>Capture the book page in the field; during a capture it waits its turn (Alt+U, Enter)</source>
        <translation>抓取地址栏中的图书页面；正在抓取时则排队等候（Alt+U、回车）</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Stop the capture and close the window (Alt+Q, Ctrl+Q)</source>
        <translation>停止抓取并关闭窗口（Alt+Q、Ctrl+Q）</translation>
    </message>
    <message>
        <source>Folder for the records</source>
        <translation>保存记录的文件夹</translation>
    </message>
    <message>
        <source>Book page address or ISBN</source>
        <translation>图书页面地址或 ISBN</translation>
    </message>
    <message>
        <source>Paste a book page&apos;s address with Clip, then press Enter; a link dropped on the window is captured too</source>
        <translation>用“粘贴”填入图书页面的地址，再按回车；拖放到窗口上的链接也会被抓取</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Core fields only</source>
        <translation>仅核心字段</translation>
    </message>
    <message>
        <source>Write only the lines every importer takes: no subtitle in the title, page count, first-language title, language, page&apos;s address or catalogue; it is remembered (Alt+R)</source>
        <translation>只写入所有导入程序都认的行：不写标题中的副标题、页数、原作名、语言、页面地址和书目网站，下次仍会使用（Alt+R）</translation>
    </message>
    <message>
        <source>(click the path to open its folder)</source>
        <translation>（点击路径可打开其所在的文件夹）</translation>
    </message>
    <message>
        <source>%1 with Set cookie… (Alt+K)</source>
        <translation>%1（点击“设置 Cookie…”，Alt+K）</translation>
    </message>
    <message>
        <source>For&amp;mat:</source>
        <translation>格式(&amp;M)：</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>The records&apos; format: RIS (.ris), BibTeX for biblatex (.bib) or CSL-JSON (.json); it is remembered (Alt+M)</source>
        <translation>记录的格式：RIS（.ris）、用于 biblatex 的 BibTeX（.bib）或 CSL-JSON（.json）；会被记住（Alt+M）</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop the running capture, and the next one starts; pressed again while that one runs, drop the addresses still waiting (Alt+S, Esc)</source>
        <translation>停止正在进行的抓取，下一个随即开始；在它进行时再按一次，则放弃仍在等候的地址（Alt+S，Esc）</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>图书</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>结果</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Captures</source>
        <translation>抓取列表</translation>
    </message>
    <message>
        <source>This window&apos;s captures: each book, or its address until its title is known, what became of it, and the file it went to</source>
        <translation>本窗口的抓取：每本书（书名未知时为其地址）、抓取结果，以及写入的文件</translation>
    </message>
</context>
<context>
    <name>CookieDialog</name>
    <message>
        <source>cannot create the folder %1: %2</source>
        <translation>无法创建文件夹 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>无法替换 %1：%2</translation>
    </message>
    <message>
        <source>Set cookie</source>
        <translation>设置 Cookie</translation>
    </message>
    <message>
        <source>Sign in to the catalogue in your browser, open its developer tools, copy the value of the Cookie request header of a book page, and paste it here.

It is saved to %1, readable by you alone, and not shown again.</source>
        <translation>请在浏览器中登录书目网站，打开开发者工具，复制某个图书页面请求中 Cookie 请求头的值，粘贴到这里。

它将保存到 %1，只有您本人可以读取，之后不再显示。</translation>
    </message>
    <message>
        <source>&amp;Cookie:</source>
        <translation>Cookie(&amp;C)：</translation>
    </message>
    <message>
        <source>Cookie</source>
        <translation>Cookie</translation>
    </message>
</context>
<context>
    <name>StartupError</name>
    <message>
        <source>The window cannot start with the options it was given.</source>
        <translation>窗口无法使用所给的选项启动。</translation>
    </message>
</context>
<context>
    <name>WindowOptions</name>
    <message>
        <source>The capture window: paste a book page&apos;s address with Clip, capture it with URL.</source>
        <translation>抓取窗口：用“粘贴”填入图书页面的地址，用“抓取”抓取它。</translation>
    </message>
    <message>
        <source>Folder for the .ris files (default: the folder last chosen in the window, else the working folder); must exist</source>
        <translation>存放 .ris 文件的文件夹（默认为窗口中上次选择的文件夹，没有则为当前工作文件夹）；必须已存在</translation>
    </message>
    <message>
        <source>Book pages (addresses or ISBNs) to capture as the window opens, one after another</source>
        <translation>窗口打开时依次抓取的图书页面（地址或 ISBN）</translation>
    </message>
</context>
</TS>
