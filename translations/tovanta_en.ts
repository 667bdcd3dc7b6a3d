<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>dialog</name>
    <message>
        <source>已有输出</source>
        <translation>If there</translation>
    </message>
    <message>
        <source>输出文件已存在时: 以编号另存, 或跳过已完整转换的文件</source>
        <translation>When the output is there already: save under a numbered name, or skip a file whose complete output is there</translation>
    </message>
    <message>
        <source>画面比例</source>
        <translation>Shape</translation>
    </message>
    <message>
        <source>同时转换</source>
        <translation>At once</translation>
    </message>
    <message>
        <source>Tovanta(&amp;A)...</source>
        <translation>&amp;About Tovanta…</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>单击添加视频文件</source>
        <translation>Click to add video files</translation>
    </message>
    <message>
        <source>&amp;添加</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>添加(&amp;A)</source>
        <translation>&amp;Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>单击删除文件</source>
        <translation>Click to delete the selected file</translation>
    </message>
    <message>
        <source>&amp;删除</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>删除(&amp;D)</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>单击开始转换</source>
        <translation>Click to start converting</translation>
    </message>
    <message>
        <source>&amp;转换</source>
        <translation>&amp;Convert</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&amp;关于</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>&amp;帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>单击退出</source>
        <translation>Click to exit</translation>
    </message>
    <message>
        <source>&amp;退出</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>File list</translation>
    </message>
    <message>
        <source>裁剪(&amp;T)</source>
        <translation>&amp;Trim</translation>
    </message>
    <message>
        <source>输出目录</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>浏览(&amp;B)</source>
        <translation>&amp;Browse</translation>
    </message>
    <message>
        <source>转换类型</source>
        <translation>Convert to</translation>
    </message>
    <message>
        <source>视频参数</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频质量(KBps)</source>
        <translation>Bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>视频大小</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>视频帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>视频编码</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>音频参数</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频质量(KBps)</source>
        <translation>Bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>音频通道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>采样频率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>音频编码</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>文件信息</source>
        <translation>File information</translation>
    </message>
    <message>
        <source>联系: tovanta@example.org</source>
        <translation>Contact: tovanta@example.org</translation>
    </message>
    <message>
        <source>第一步：添加文件</source>
        <translation>Step 1: add files</translation>
    </message>
    <message>
        <source>第二步：单击转换按钮</source>
        <translation>Step 2: click Convert</translation>
    </message>
    <message>
        <source>当前文件</source>
        <translation>Current file</translation>
    </message>
    <message>
        <source>总计</source>
        <translation>Overall</translation>
    </message>
    <message>
        <source>停止(&amp;S)</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>停止预览(&amp;P)</source>
        <translation>Stop &amp;preview</translation>
    </message>
    <message>
        <source>文件标题:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>视频时长:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>左右两边拖动按钮确定裁剪时间段</source>
        <translation>Drag the two handles to choose the part to keep</translation>
    </message>
    <message>
        <source>开始时间点</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>裁剪时间</source>
        <translation>Length kept</translation>
    </message>
    <message>
        <source>结束时间点</source>
        <translation>End</translation>
    </message>
    <message>
        <source>桌面批量媒体转换器</source>
        <translation>Desktop batch media converter</translation>
    </message>
    <message>
        <source>关于Tovanta</source>
        <translation>About Tovanta</translation>
    </message>
</context>
<context>
    <name>texts</name>
    <message>
        <source>添加文件(&amp;F)...</source>
        <translation>Add &amp;files...</translation>
    </message>
    <message>
        <source>添加文件夹(&amp;O)...</source>
        <translation>Add f&amp;older...</translation>
    </message>
    <message>
        <source>选择要添加的文件夹</source>
        <translation>Choose a folder to add</translation>
    </message>
    <message>
        <source>文件夹:%1 中没有媒体文件</source>
        <translation>Folder %1 holds no media files</translation>
    </message>
    <message>
        <source>编号另存</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>跳过已完成</source>
        <translation>Skip done</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>正在读取文件…</source>
        <translation>Reading files…</translation>
    </message>
    <message>
        <source>源文件</source>
        <translation>Source file</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End</translation>
    </message>
    <message>
        <source>输出格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>文件:</source>
        <translation>File: </translation>
    </message>
    <message>
        <source> 无效!</source>
        <translation> is not a valid media file!</translation>
    </message>
    <message>
        <source>……另有 %1 个文件</source>
        <translation>…and %1 more files</translation>
    </message>
    <message>
        <source>请先填写输出目录!</source>
        <translation>Please enter an output folder first!</translation>
    </message>
    <message>
        <source>无法创建输出目录:</source>
        <translation>Cannot create the output folder: </translation>
    </message>
    <message>
        <source>输出目录不可写:</source>
        <translation>Cannot write to the output folder: </translation>
    </message>
    <message>
        <source>输出目录须为完整路径（以 / 或 ~ 开头）:</source>
        <translation>The output folder must be a full path (starting with / or ~): </translation>
    </message>
    <message>
        <source>有 %1 个文件转换失败:</source>
        <translation>Files that could not be converted: %1</translation>
    </message>
    <message>
        <source>……另有 %1 个文件失败</source>
        <translation>…and %1 more</translation>
    </message>
    <message>
        <source>原因不明</source>
        <translation>Unknown reason</translation>
    </message>
    <message>
        <source>清空列表(&amp;L)</source>
        <translation>C&amp;lear list</translation>
    </message>
    <message>
        <source>继续上次未完成的转换?</source>
        <translation>Continue the unfinished conversion?</translation>
    </message>
    <message>
        <source>正在转换媒体文件</source>
        <translation>Converting media files</translation>
    </message>
    <message>
        <source>无法阻止系统休眠</source>
        <translation>The computer may sleep during the conversion</translation>
    </message>
    <message>
        <source>剩余时间</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>剩余时间 %1</source>
        <translation>Time left %1</translation>
    </message>
    <message>
        <source>%1: 初始化...</source>
        <translation>%1: starting...</translation>
    </message>
    <message>
        <source>正在转换的文件</source>
        <translation>File being converted</translation>
    </message>
    <message>
        <source>预计输出大小: %1</source>
        <translation>Estimated output size: %1</translation>
    </message>
    <message>
        <source>共约 %1</source>
        <translation>about %1</translation>
    </message>
    <message>
        <source>预计输出总大小</source>
        <translation>Estimated total output size</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>请先选中要裁剪的视频文件!</source>
        <translation>Please select the video file to trim first!</translation>
    </message>
    <message>
        <source>Please   select   the   path   to   create   the   file:</source>
        <translation>Choose the folder for the converted files:</translation>
    </message>
    <message>
        <source>正在转换 %1:   初始化...</source>
        <translation>Converting %1:   starting...</translation>
    </message>
    <message>
        <source>正在转换 %1:   %2% 已完成</source>
        <translation>Converting %1:   %2% done</translation>
    </message>
    <message numerus="yes">
        <source>总计当前文件: %1 已完成文件 / 总共文件: %2 个文件</source>
        <translation>
            <numerusform>%1 file done of %2</numerusform>
            <numerusform>%1 files done of %2</numerusform>
        </translation>
    </message>
    <message>
        <source>帧率:%1  时长:%2</source>
        <translation>FPS:%1  Length:%2</translation>
    </message>
    <message>
        <source>宽度:%1      高度:%2</source>
        <translation>Width:%1      Height:%2</translation>
    </message>
    <message>
        <source>等待转换…</source>
        <translation>Waiting to convert…</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>已停止于 %1 / %2</source>
        <translation>Stopped at %1 of %2</translation>
    </message>
</context>
<context>
    <name>failures</name>
    <message>
        <source>文件不存在</source>
        <translation>The file does not exist</translation>
    </message>
    <message>
        <source>权限不足</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>The file is too large</translation>
    </message>
    <message>
        <source>磁盘只读</source>
        <translation>The disk is read-only</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>This is a folder</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>Not a regular file</translation>
    </message>
    <message>
        <source>磁盘读写出错</source>
        <translation>The disk could not be read or written</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>不支持该编码</source>
        <translation>The codec is not supported</translation>
    </message>
    <message>
        <source>文件中没有音频或视频</source>
        <translation>The file has no audio or video</translation>
    </message>
    <message>
        <source>文件不完整</source>
        <translation>The file is incomplete</translation>
    </message>
    <message>
        <source>不是媒体文件</source>
        <translation>Not a media file</translation>
    </message>
    <message>
        <source>文件已损坏</source>
        <translation>The file is damaged</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>The file cannot be read</translation>
    </message>
    <message>
        <source>无法转换</source>
        <translation>The file cannot be converted</translation>
    </message>
</context>
<context>
    <name>tovanta</name>
    <message>
        <source>转换完成</source>
        <translation>Conversion finished</translation>
    </message>
    <message numerus="yes">
        <source>已转换 %1 个文件，失败 %2 个</source>
        <translation>
            <numerusform>%1 file converted, %2 failed</numerusform>
            <numerusform>%1 files converted, %2 failed</numerusform>
        </translation>
    </message>
    <message>
        <source>打开输出文件夹</source>
        <translation>Open output folder</translation>
    </message>
</context>
<context>
    <name>profiles</name>
    <message>
        <source>请先添加视频文件!!</source>
        <translation>Please add some video files first!</translation>
    </message>
    <message>
        <source>文件太多: 一次最多转换 9999 个文件，请减少列表中的文件后再试!</source>
        <translation>Too many files: at most 9999 files can be converted at a time. Remove some files from the list and try again!</translation>
    </message>
    <message>
        <source>准备</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>保持原帧率</source>
        <translation>Keep original</translation>
    </message>
    <message>
        <source>单声道</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>双声道</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>保持比例</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>裁剪填满</source>
        <translation>Fill</translation>
    </message>
    <message>
        <source>拉伸</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <source>WMV - Windos Media Video (*.wmv)</source>
        <translation>WMV - Windows Media Video (*.wmv)</translation>
    </message>
    <message>
        <source>WMA - Windos Media Audio (*.wma)</source>
        <translation>WMA - Windows Media Audio (*.wma)</translation>
    </message>
</context>
</TS>
