<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message>
        <source>Avalanche 0</source>
        <translation>Lawine 0</translation>
    </message>
    <message>
        <source>Avalanche 1</source>
        <translation>Lawine 1</translation>
    </message>
    <message>
        <source>Avalanche 2</source>
        <translation>Lawine 2</translation>
    </message>
    <message>
        <source>Waterlevel</source>
        <translation>Wasserstand</translation>
    </message>
    <message>
        <source>Rain</source>
        <translation>Regen</translation>
    </message>
    <message>
        <source>Channel0</source>
        <translation>Kanal 0</translation>
    </message>
    <message>
        <source>#-Sum</source>
        <translation>#-Summe</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modalwert</translation>
    </message>
    <message>
        <source>Max Velocity</source>
        <translation>Max. Geschwindigkeit</translation>
    </message>
    <message>
        <source>Median Velocity</source>
        <translation>Median-Geschwindigkeit</translation>
    </message>
    <message>
        <source>(m/s)</source>
        <translation>(m/s)</translation>
    </message>
</context>
<context>
    <name>KaCommand</name>
    <message>
        <source>The command line names no program.</source>
        <translation>Die Befehlszeile nennt kein Programm.</translation>
    </message>
</context>
<context>
    <name>KaDialogAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Lizenz</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Tolvane&lt;/h3&gt;&lt;p&gt;Viewer and analyser for the raw data of the pulse-Doppler monitoring radar.&lt;/p&gt;&lt;p&gt;This program is licensed to the operator of the radar installation it was delivered with. It may be installed and used on the computers of that installation and for the analysis of data recorded by it.&lt;/p&gt;&lt;p&gt;Copying or passing the program on to third parties needs the written consent of the supplier.&lt;/p&gt;&lt;p&gt;The program uses the Qt toolkit (LGPL 3), the Qwt library (Qwt License 1.0), Eigen (MPL 2), libarchive (BSD), zlib (zlib License) and libxlsxwriter (BSD).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Tolvane&lt;/h3&gt;&lt;p&gt;Betrachter und Auswertung der Rohdaten des Puls-Doppler-Überwachungsradars.&lt;/p&gt;&lt;p&gt;Dieses Programm ist für den Betreiber der Radaranlage lizenziert, mit der es geliefert wurde. Es darf auf den Rechnern dieser Anlage installiert und für die Auswertung der von ihr aufgezeichneten Daten benutzt werden.&lt;/p&gt;&lt;p&gt;Das Kopieren oder Weitergeben des Programms an Dritte bedarf der schriftlichen Zustimmung des Lieferanten.&lt;/p&gt;&lt;p&gt;Das Programm verwendet das Qt-Toolkit (LGPL 3), die Qwt-Bibliothek (Qwt License 1.0), Eigen (MPL 2), libarchive (BSD), zlib (zlib-Lizenz) und libxlsxwriter (BSD).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>General Terms</source>
        <translation>Allgemeine Bedingungen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;General Terms&lt;/h3&gt;&lt;p&gt;The alarms shown by this program are an aid to the people in charge of the monitored area. They do not replace their judgement, the inspection on site or the official warning services.&lt;/p&gt;&lt;p&gt;Detection depends on the radar&apos;s installation, its parameters and the weather. Check the parameters after every change and test the alarm command before relying on it.&lt;/p&gt;&lt;p&gt;The supplier is not liable for damage from missed or false alarms, except where the law demands it.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;h3&gt;Allgemeine Bedingungen&lt;/h3&gt;&lt;p&gt;Die von diesem Programm angezeigten Alarme sind eine Hilfe für die Verantwortlichen des überwachten Gebiets. Sie ersetzen weder deren Urteil noch die Kontrolle vor Ort noch die amtlichen Warndienste.&lt;/p&gt;&lt;p&gt;Die Erkennung hängt von der Aufstellung des Radars, seinen Parametern und dem Wetter ab. Prüfen Sie die Parameter nach jeder Änderung und testen Sie den Alarmbefehl, bevor Sie sich auf ihn verlassen.&lt;/p&gt;&lt;p&gt;Der Lieferant haftet nicht für Schäden durch verpasste oder falsche Alarme, soweit das Gesetz nichts anderes vorschreibt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>About (v%1)</source>
        <translation>Über (v%1)</translation>
    </message>
</context>
<context>
    <name>KaDialogConfigure</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Parameter file list:</source>
        <translation>Liste der Parameterdateien:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of entries in recent used parameter file list&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Einträge in der Liste zuletzt benutzter Parameterdateien&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Center Plot:</source>
        <translation>Mittlere Grafik:</translation>
    </message>
    <message>
        <source>Fixed Colors</source>
        <translation>Feste Farben</translation>
    </message>
    <message>
        <source>Interpolate Colors</source>
        <translation>Farben interpolieren</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Trigger </source>
        <translation>Auslöser </translation>
    </message>
    <message>
        <source>Script:</source>
        <translation>Skript:</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Testen</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Aufzeichnung</translation>
    </message>
    <message>
        <source>Import(rekursive) &lt;*.rrd0.gz&gt; files: </source>
        <translation>&lt;*.rrd0.gz&gt;-Dateien (rekursiv) importieren: </translation>
    </message>
    <message>
        <source>Scan/Import/Delete old files</source>
        <translation>Alte Dateien suchen/importieren/löschen</translation>
    </message>
    <message>
        <source>Record data path:</source>
        <translation>Pfad der Aufzeichnungen:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Create new folder on each new record. Folder name is a UTC timestamp like &amp;lt;20180418T122315utc&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Für jede neue Aufzeichnung einen neuen Ordner anlegen. Der Ordnername ist ein UTC-Zeitstempel wie &amp;lt;20180418T122315utc&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Create new folder on each new record:</source>
        <translation>Neuer Ordner für jede Aufzeichnung:</translation>
    </message>
    <message>
        <source>Create Subfolder</source>
        <translation>Unterordner anlegen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Maximal minute files. 0 for unlimited.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Höchstzahl der Minutendateien. 0 für unbegrenzt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Maximal number of minute files:</source>
        <translation>Höchstzahl der Minutendateien:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;On recording the raw data is saved in so called minutes files. &lt;br/&gt;Each minute file is zipped. Extension is &amp;lt;*.rrd0.gz&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Beim Aufzeichnen werden die Rohdaten in sogenannten Minutendateien gespeichert. &lt;br/&gt;Jede Minutendatei ist gepackt. Die Endung ist &amp;lt;*.rrd0.gz&amp;gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Maximal number of minute files. 0 for unlimited. Delete oldest files.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Höchstzahl der Minutendateien. 0 für unbegrenzt. Älteste Dateien löschen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Preserve disk space:</source>
        <translation>Freien Speicher erhalten:</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>(used now)</source>
        <translation>(jetzt belegt)</translation>
    </message>
    <message>
        <source>recording data path</source>
        <translation>Pfad der Aufzeichnungen</translation>
    </message>
    <message>
        <source>The command &quot;%1&quot; could not be started: %2</source>
        <translation>Der Befehl „%1“ konnte nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>Currently available: %1% of %2</source>
        <translation>Derzeit verfügbar: %1% von %2</translation>
    </message>
    <message>
        <source>The catalogue %1 was found neither in the working directory (%2) nor beside the program (%3): the texts stay English.</source>
        <translation>Der Katalog %1 wurde weder im Arbeitsverzeichnis (%2) noch neben dem Programm (%3) gefunden: die Texte bleiben englisch.</translation>
    </message>
</context>
<context>
    <name>KaDialogContrl</name>
    <message>
        <source>Radar command port communication</source>
        <translation>Verbindung zum Befehlsport des Radars</translation>
    </message>
    <message>
        <source>IP-Address:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>(Re)connect</source>
        <translation>(Neu) verbinden</translation>
    </message>
    <message>
        <source>Send and execute</source>
        <translation>Senden und ausführen</translation>
    </message>
    <message>
        <source>Clear both screens</source>
        <translation>Beide Anzeigen leeren</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Commands</source>
        <translation>Befehle</translation>
    </message>
    <message>
        <source>START</source>
        <translation>START</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOP</translation>
    </message>
    <message>
        <source>STATUS</source>
        <translation>STATUS</translation>
    </message>
    <message>
        <source>WAKEUP</source>
        <translation>WAKEUP</translation>
    </message>
    <message>
        <source>SUSPEND</source>
        <translation>SUSPEND</translation>
    </message>
    <message>
        <source>Command sequence</source>
        <translation>Befehlsfolge</translation>
    </message>
    <message>
        <source>S small</source>
        <translation>S klein</translation>
    </message>
    <message>
        <source>S full</source>
        <translation>S voll</translation>
    </message>
    <message>
        <source>S1</source>
        <translation>S1</translation>
    </message>
    <message>
        <source>S2</source>
        <translation>S2</translation>
    </message>
    <message>
        <source>S3</source>
        <translation>S3</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>The following error occurred: %1.</source>
        <translation>Folgender Fehler ist aufgetreten: %1.</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; is not a number from 1 to 65535</source>
        <translation>der Port „%1“ ist keine Zahl von 1 bis 65535</translation>
    </message>
    <message>
        <source>The host was not found. Please check the host name and port settings.</source>
        <translation>Der Rechner wurde nicht gefunden. Bitte Rechnername und Port prüfen.</translation>
    </message>
    <message>
        <source>The connection was refused by the peer. Make sure the radar command port is running, and check that the host name and port settings are correct.</source>
        <translation>Die Gegenstelle hat die Verbindung abgelehnt. Stellen Sie sicher, dass der Befehlsport des Radars läuft, und prüfen Sie Rechnername und Port.</translation>
    </message>
    <message>
        <source>Radar command port</source>
        <translation>Befehlsport des Radars</translation>
    </message>
    <message>
        <source>Not sent, no connection: %1</source>
        <translation>Nicht gesendet, keine Verbindung: %1</translation>
    </message>
</context>
<context>
    <name>KaDialogEditCmds</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Command sequence</source>
        <translation>Befehlsfolge</translation>
    </message>
    <message>
        <source>The command sequence was not stored: the settings file &quot;%1&quot; could not be written.</source>
        <translation>Die Befehlsfolge wurde nicht gespeichert: Die Einstellungsdatei „%1“ konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The command sequence is longer than 64 KiB: only its first 64 KiB are kept.</source>
        <translation>Die Befehlsfolge ist länger als 64 KiB: nur ihre ersten 64 KiB werden behalten.</translation>
    </message>
</context>
<context>
    <name>KaDialogOpenFile</name>
    <message>
        <source>Open Files</source>
        <translation>Dateien öffnen</translation>
    </message>
    <message>
        <source>Files to open </source>
        <translation>Zu öffnende Dateien </translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Remove Files</source>
        <translation>Dateien entfernen</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Sort Files</source>
        <translation>Dateien sortieren</translation>
    </message>
    <message>
        <source>Max Size</source>
        <translation>Höchstzahl</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to hold in memory.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, die im Speicher gehalten werden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> frames</source>
        <translation> Frames</translation>
    </message>
    <message>
        <source>Batch Size</source>
        <translation>Schrittweite</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to advance if max size is reached.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, um die weitergegangen wird, wenn die Höchstzahl erreicht ist.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Loading from files will read &amp;quot;Max&#xa0;Size&amp;quot; frames at once and advance by &amp;quot;Batch&#xa0;Size&amp;quot; frames, when pressing &amp;lt;Space&amp;gt; .&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Beim Laden aus Dateien werden &amp;quot;Höchstzahl&amp;quot; Frames auf einmal gelesen; &amp;lt;Leertaste&amp;gt; geht um &amp;quot;Schrittweite&amp;quot; Frames weiter.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Radar Data Files (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)</source>
        <translation>Radardaten (*.rrd *.rrd0 *.rrd.gz *.rrd0.gz *.zip *.raw)</translation>
    </message>
</context>
<context>
    <name>KaDialogOpenStream</name>
    <message>
        <source>Open Stream</source>
        <translation>Datenstrom öffnen</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>radar ip (192.168.1.30)</source>
        <translation>Radar-IP (192.168.1.30)</translation>
    </message>
    <message>
        <source>radar ip (192.168.1.31)</source>
        <translation>Radar-IP (192.168.1.31)</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>1023</source>
        <translation>1023</translation>
    </message>
    <message>
        <source>Max Size</source>
        <translation>Höchstzahl</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to hold in memory.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Frames, die im Speicher gehalten werden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> frames</source>
        <translation> Frames</translation>
    </message>
    <message>
        <source>Loading from a stream will read &quot;Max Size&quot; frames at once&lt;br /&gt; and advance by &quot;Batch Size&quot; frames automatically. </source>
        <translation>Beim Laden aus einem Datenstrom werden &quot;Höchstzahl&quot; Frames auf einmal gelesen&lt;br /&gt; und automatisch um &quot;Schrittweite&quot; Frames weitergegangen. </translation>
    </message>
    <message>
        <source>Batch Size</source>
        <translation>Schrittweite</translation>
    </message>
    <message>
        <source>Number of frames to advance if max size is reached.</source>
        <translation>Anzahl der Frames, um die weitergegangen wird, wenn die Höchstzahl erreicht ist.</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press &amp;lt;Space&amp;gt; to stop/continue loading.&lt;br /&gt; &amp;quot;Batch Size&amp;quot; frames will be cached.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&amp;lt;Leertaste&amp;gt; hält das Laden an oder setzt es fort.&lt;br /&gt; &amp;quot;Schrittweite&amp;quot; Frames werden zwischengespeichert.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>KaDialogSave</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>KaFrameTask</name>
    <message>
        <source>Unknown error!</source>
        <translation>Unbekannter Fehler!</translation>
    </message>
    <message>
        <source>Aborted by user!</source>
        <translation>Vom Benutzer abgebrochen!</translation>
    </message>
</context>
<context>
    <name>KaFrameTaskLoad</name>
    <message>
        <source>File open error! Reason: %1, Name: %2</source>
        <translation>Fehler beim Öffnen der Datei! Grund: %1, Name: %2</translation>
    </message>
    <message>
        <source>File read error! Reason: %1, Name: %2</source>
        <translation>Fehler beim Lesen der Datei! Grund: %1, Name: %2</translation>
    </message>
    <message>
        <source>the source holds no data</source>
        <translation>die Quelle enthält keine Daten</translation>
    </message>
    <message>
        <source>no frame in the data (%1)</source>
        <translation>kein Frame in den Daten (%1)</translation>
    </message>
    <message>
        <source>%1 (and 1 more source failed)</source>
        <translation>%1 (und 1 weitere Quelle fehlerhaft)</translation>
    </message>
    <message>
        <source>%1 (and %2 more sources failed)</source>
        <translation>%1 (und %2 weitere Quellen fehlerhaft)</translation>
    </message>
</context>
<context>
    <name>KaFrameTaskRecord</name>
    <message>
        <source>Recording error!</source>
        <translation>Fehler bei der Aufzeichnung!</translation>
    </message>
</context>
<context>
    <name>KaMainWindow</name>
    <message>
        <source>Currently no frame available</source>
        <translation>Zurzeit ist kein Frame vorhanden</translation>
    </message>
    <message>
        <source>No process parameters found in frame</source>
        <translation>Im Frame sind keine Prozessparameter</translation>
    </message>
    <message>
        <source>Alarm command &apos;%1&apos; could not be started: %2</source>
        <translation>Der Alarmbefehl &apos;%1&apos; konnte nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>xlsx (*.xlsx)</source>
        <translation>xlsx (*.xlsx)</translation>
    </message>
    <message>
        <source>Error recording</source>
        <translation>Fehler bei der Aufzeichnung</translation>
    </message>
    <message>
        <source>Record path is not writeable!</source>
        <translation>Der Aufzeichnungspfad ist nicht beschreibbar!</translation>
    </message>
    <message>
        <source>Recording not possible! Choose a new path!</source>
        <translation>Aufzeichnung nicht möglich! Wählen Sie einen neuen Pfad!</translation>
    </message>
    <message>
        <source>Long duration of file scannning</source>
        <translation>Lange Dauer der Dateisuche</translation>
    </message>
    <message>
        <source>%1 *.rrd0.gz files found.</source>
        <translation>%1 *.rrd0.gz-Dateien gefunden.</translation>
    </message>
    <message>
        <source>Should I continue scanning and import files?</source>
        <translation>Soll ich weitersuchen und die Dateien übernehmen?</translation>
    </message>
    <message>
        <source>Found files for deleting</source>
        <translation>Dateien zum Löschen gefunden</translation>
    </message>
    <message>
        <source>%1 *.rrd0.gz files found for deleting!</source>
        <translation>%1 *.rrd0.gz-Dateien zum Löschen gefunden!</translation>
    </message>
    <message>
        <source>Disk full</source>
        <translation>Festplatte voll</translation>
    </message>
    <message>
        <source>Export row to</source>
        <translation>Zeile exportieren nach</translation>
    </message>
    <message>
        <source>Export to %1 failed: %2</source>
        <translation>Export nach %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Export menu</source>
        <translation>Exportmenü</translation>
    </message>
    <message>
        <source>Export plot %1 ..</source>
        <translation>Plot %1 exportieren ..</translation>
    </message>
    <message>
        <source>Save file to</source>
        <translation>Datei speichern unter</translation>
    </message>
    <message>
        <source>(m/s)</source>
        <translation>(m/s)</translation>
    </message>
    <message>
        <source>(a.u.)</source>
        <translation>(w.E.)</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Rangegate</source>
        <translation>Entfernungstor</translation>
    </message>
    <message>
        <source>Date (text)</source>
        <translation>Datum (Text)</translation>
    </message>
    <message>
        <source>Screen capture failed!</source>
        <translation>Bildschirmfoto fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Screen capture failed! (%1)</source>
        <translation>Bildschirmfoto fehlgeschlagen! (%1)</translation>
    </message>
    <message>
        <source>Screen capture saved as %1</source>
        <translation>Bildschirmfoto gespeichert als %1</translation>
    </message>
    <message>
        <source>gz (*.rrd0.gz)</source>
        <translation>gz (*.rrd0.gz)</translation>
    </message>
    <message>
        <source>Save parameters</source>
        <translation>Parameter speichern</translation>
    </message>
    <message>
        <source>ini (*.ini)</source>
        <translation>ini (*.ini)</translation>
    </message>
    <message>
        <source>Parameters not saved: %1</source>
        <translation>Parameter nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>Parameters not read: %1</source>
        <translation>Parameter nicht gelesen: %1</translation>
    </message>
    <message>
        <source>Remove path entry?</source>
        <translation>Pfadeintrag entfernen?</translation>
    </message>
    <message>
        <source>The filename</source>
        <translation>Der Dateiname</translation>
    </message>
    <message>
        <source>does not exist anymore!</source>
        <translation>existiert nicht mehr!</translation>
    </message>
    <message>
        <source>Shall I remove this entry?</source>
        <translation>Soll ich diesen Eintrag entfernen?</translation>
    </message>
    <message>
        <source>Delete all entries!</source>
        <translation>Alle Einträge löschen!</translation>
    </message>
    <message>
        <source>Do You really want to delete all entries?</source>
        <translation>Wollen Sie wirklich alle Einträge löschen?</translation>
    </message>
    <message>
        <source>Parameters not copied: %1</source>
        <translation>Parameter nicht kopiert: %1</translation>
    </message>
    <message>
        <source>Tolvane</source>
        <translation>Tolvane</translation>
    </message>
    <message>
        <source>Open &amp;Files</source>
        <translation>&amp;Mehrere Dateien öffnen</translation>
    </message>
    <message>
        <source>Open Multiple Files</source>
        <translation>Mehrere Dateien öffnen</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Next Frame</source>
        <translation>&amp;Nächster Frame</translation>
    </message>
    <message>
        <source>Step to next frame</source>
        <translation>Zum nächsten Frame</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>P&amp;revious Frame</source>
        <translation>&amp;Vorheriger Frame</translation>
    </message>
    <message>
        <source>Step to previous frame</source>
        <translation>Zum vorherigen Frame</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Open Data &amp;Stream</source>
        <translation>Daten&amp;strom öffnen</translation>
    </message>
    <message>
        <source>&amp;Reopen</source>
        <translation>&amp;Erneut öffnen</translation>
    </message>
    <message>
        <source>Reopen the current files or stream</source>
        <translation>Die aktuellen Dateien oder den Datenstrom erneut öffnen</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Play/Pause</source>
        <translation>&amp;Abspielen/Pause</translation>
    </message>
    <message>
        <source>Play continuosly or pause if cache is full</source>
        <translation>Fortlaufend abspielen oder anhalten, wenn der Speicher voll ist</translation>
    </message>
    <message>
        <source>Space</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>-&amp;20 Frame</source>
        <translation>-&amp;20 Frames</translation>
    </message>
    <message>
        <source>Step backwards 20 frames</source>
        <translation>20 Frames zurück</translation>
    </message>
    <message>
        <source>Ctrl+Left</source>
        <translation>Ctrl+Left</translation>
    </message>
    <message>
        <source>+20 &amp;Frame</source>
        <translation>+20 &amp;Frames</translation>
    </message>
    <message>
        <source>Step forward by 20 frames</source>
        <translation>20 Frames vor</translation>
    </message>
    <message>
        <source>Ctrl+Right</source>
        <translation>Ctrl+Right</translation>
    </message>
    <message>
        <source>Next &amp;Batch</source>
        <translation>&amp;Weiter um Schrittweite</translation>
    </message>
    <message>
        <source>Continue with next batch</source>
        <translation>Um die Schrittweite weitergehen</translation>
    </message>
    <message>
        <source>Ctrl+Space</source>
        <translation>Ctrl+Space</translation>
    </message>
    <message>
        <source>&amp;Open File</source>
        <translation>Datei &amp;öffnen</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Datei öffnen</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Go To First Frame</source>
        <translation>Zum ersten Frame</translation>
    </message>
    <message>
        <source>Go to first frame and stay there </source>
        <translation>Zum ersten Frame gehen und dort bleiben </translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Take a &amp;Snapshot</source>
        <translation>&amp;Momentaufnahme</translation>
    </message>
    <message>
        <source>Save current graph</source>
        <translation>Die aktuelle Grafik speichern</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save frames</source>
        <translation>Frames speichern</translation>
    </message>
    <message>
        <source>Save currently frames in memory to a file</source>
        <translation>Die Frames im Speicher in eine Datei sichern</translation>
    </message>
    <message>
        <source>Open CMD Port</source>
        <translation>Befehlsport öffnen</translation>
    </message>
    <message>
        <source>About Tolvane...</source>
        <translation>Über Tolvane...</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Import Parameters..</source>
        <translation>Parameter importieren..</translation>
    </message>
    <message>
        <source>Export Parameters..</source>
        <translation>Parameter exportieren..</translation>
    </message>
    <message>
        <source>Delete All Entries..</source>
        <translation>Alle Einträge löschen..</translation>
    </message>
    <message>
        <source>Export Params to Clipboard</source>
        <translation>Parameter in die Zwischenablage</translation>
    </message>
    <message>
        <source>Start Record</source>
        <translation>Aufzeichnung starten</translation>
    </message>
    <message>
        <source>Export row</source>
        <translation>Zeile exportieren</translation>
    </message>
    <message>
        <source>Export the currently selected row to xlxs</source>
        <translation>Die gewählte Zeile als xlsx exportieren</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose display setting.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzeige wählen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Show What</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Show How</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Show selected data as a frame, as sequence of a selected rangegates or as sequence of a selected channel.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die gewählten Daten als Frame, als Folge eines gewählten Entfernungstors oder als Folge eines gewählten Kanals zeigen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Column and Row of Rangegate or Velocity view (Rangegate/Channel)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Spalte und Zeile der Entfernungstor- oder Geschwindigkeitsansicht (Entfernungstor/Kanal)&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>RG/Ch</source>
        <translation>ET/K</translation>
    </message>
    <message>
        <source>Pea&amp;k Shift</source>
        <translation>Pea&amp;k-Verschiebung</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Shift the x-coordinates by a certain amount.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die x-Koordinaten um einen festen Betrag verschieben.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;info&gt;</source>
        <translation>&lt;Info&gt;</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Extras</source>
        <translation>Extras</translation>
    </message>
    <message>
        <source>Last Used Parameters</source>
        <translation>Zuletzt verwendete Parameter</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>&amp;Details</source>
        <translation>&amp;Details</translation>
    </message>
    <message>
        <source>&amp;Parameters</source>
        <translation>&amp;Parameter</translation>
    </message>
    <message>
        <source>Recalculate</source>
        <translation>Neu berechnen</translation>
    </message>
    <message>
        <source>PP</source>
        <translation>PP</translation>
    </message>
    <message>
        <source>Avalanche</source>
        <translation>Lawine</translation>
    </message>
    <message>
        <source>Background Length</source>
        <translation>Hintergrundlänge</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of frames to take into account for background calculation.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl Frames, die in die Berechnung des Hintergrunds eingehen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> frame(s)</source>
        <translation> Frame(s)</translation>
    </message>
    <message>
        <source>Background Delay</source>
        <translation>Hintergrundverzögerung</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of seconds the background calculation is begind the frame.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl Sekunden, die die Berechnung des Hintergrunds hinter dem Frame liegt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> frames(s)</source>
        <translation> Frame(s)</translation>
    </message>
    <message>
        <source>A&amp;verage over Time</source>
        <translation>&amp;Mittelung über die Zeit</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Calculate an pixelwise average over n frames.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Bildpunktweises Mittel über n Frames berechnen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Avg. Spectrum Radius</source>
        <translation>Spektrum-Mittelungsradius</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Average each rangegate over 2*n+1 channels.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Jedes Entfernungstor über 2*n+1 Kanäle mitteln.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> column(s)</source>
        <translation> Spalte(n)</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sensivity of approximating events ahead in frames and adding x frames to ALARM_OFF&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Empfindlichkeit der Annäherung von Ereignissen voraus in Frames; x Frames werden zu ALARM_OFF addiert&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Sensivity of Approx.</source>
        <translation>Empfindl. Annäherung</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Search avalanche coming toward events within x frames after an event&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Innerhalb von x Frames nach einem Ereignis nach herannahenden Lawinenereignissen suchen&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Avalanche0</source>
        <translation>Lawine0</translation>
    </message>
    <message>
        <source>Enable Avalanche &amp;0 (Intern)</source>
        <translation>Lawine &amp;0 (Intern) einschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Comma separated list of rangegate numbers&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kommagetrennte Liste von Entfernungstor-Nummern&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>RG To Ignore</source>
        <translation>ET ignorieren</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Notify if any special RGs have events&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Melden, wenn besondere Entfernungstore Ereignisse haben&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>RG Special Msg.</source>
        <translation>ET Sondermeldung</translation>
    </message>
    <message>
        <source>RG No Alarm:</source>
        <translation>ET ohne Alarm:</translation>
    </message>
    <message>
        <source>Border Left</source>
        <translation>Rand links</translation>
    </message>
    <message>
        <source> columns</source>
        <translation> Spalten</translation>
    </message>
    <message>
        <source>Border Right</source>
        <translation>Rand rechts</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Acti&amp;vity On Th.</source>
        <translation>Akti&amp;vität Ein-Schw.</translation>
    </message>
    <message>
        <source>Activity Off Th.</source>
        <translation>Aktivität Aus-Schw.</translation>
    </message>
    <message>
        <source>Min. Activity Len.</source>
        <translation>Min. Aktivitätslänge</translation>
    </message>
    <message>
        <source>Min. Activity Row</source>
        <translation>Min. Aktivität Zeile</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Min. activity per row&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Min. Aktivität pro Zeile&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Min. Activity Col</source>
        <translation>Min. Aktivität Spalte</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Min. activity per column&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Min. Aktivität pro Spalte&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Min. Sum Row</source>
        <translation>Min. Summe Zeile</translation>
    </message>
    <message>
        <source>Min. Sum Sum</source>
        <translation>Min. Gesamtsumme</translation>
    </message>
    <message>
        <source>Enable PreAlarmSame</source>
        <translation>PreAlarmSame einschalten</translation>
    </message>
    <message>
        <source>Enable Avalanche &amp;1 (Extern)</source>
        <translation>Lawine &amp;1 (Extern) einschalten</translation>
    </message>
    <message>
        <source>Activity On Th.</source>
        <translation>Aktivität Ein-Schw.</translation>
    </message>
    <message>
        <source>Min.Activity Col</source>
        <translation>Min. Aktivität Spalte</translation>
    </message>
    <message>
        <source>Enable Avalanche &amp;2 (Big)</source>
        <translation>Lawine &amp;2 (Groß) einschalten</translation>
    </message>
    <message>
        <source>Waterelevel0</source>
        <translation>Wasserstand0</translation>
    </message>
    <message>
        <source>Enable Waterlevel0</source>
        <translation>Wasserstand0 einschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Rangegate number&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nummer des Entfernungstors&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Incident Th. On</source>
        <translation>Ereignis-Schw. Ein</translation>
    </message>
    <message>
        <source>Incident Th. Off</source>
        <translation>Ereignis-Schw. Aus</translation>
    </message>
    <message>
        <source>Alarm Th. On</source>
        <translation>Alarm-Schw. Ein</translation>
    </message>
    <message>
        <source>Alarm Th. Off</source>
        <translation>Alarm-Schw. Aus</translation>
    </message>
    <message>
        <source>Channel Begin</source>
        <translation>Erster Kanal</translation>
    </message>
    <message>
        <source>column </source>
        <translation>Spalte </translation>
    </message>
    <message>
        <source>Channel Width</source>
        <translation>Kanalbreite</translation>
    </message>
    <message>
        <source>BG Samples</source>
        <translation>HG-Proben</translation>
    </message>
    <message>
        <source>Rain0</source>
        <translation>Regen0</translation>
    </message>
    <message>
        <source>Enable Rain0</source>
        <translation>Regen0 einschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Average over time&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Mittelung über die Zeit&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Avg. o. Time</source>
        <translation>Mittel ü. Zeit</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Average Spectrum Radius&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Spektrum-Mittelungsradius&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>AS Radius</source>
        <translation>SM-Radius</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Comma separated list of rangegate numbers to ignore&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kommagetrennte Liste der zu ignorierenden Entfernungstore&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>RG ignore</source>
        <translation>ET ignorieren</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alarm Threshold On&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alarmschwelle Ein&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Trigger alarm if total activity sum is bigger than specified. No alarm will be triggered if set to 0.</source>
        <translation>Alarm auslösen, wenn die gesamte Aktivitätssumme größer als angegeben ist. Bei 0 wird kein Alarm ausgelöst.</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alarm Threshold Off&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alarmschwelle Aus&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Turn off alarm if total activity sum less than specified. If set to 0, the alarm threshold on value will be used.</source>
        <translation>Alarm beenden, wenn die gesamte Aktivitätssumme kleiner als angegeben ist. Bei 0 gilt die Alarmschwelle Ein.</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;limit channels&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kanäle begrenzen&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Background delay in frames&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Hintergrundverzögerung in Frames&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>BG delay</source>
        <translation>HG-Verzögerung</translation>
    </message>
    <message>
        <source> frames</source>
        <translation> Frames</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Enable Live</source>
        <translation>Live einschalten</translation>
    </message>
    <message>
        <source>Enable Channel0</source>
        <translation>Kanal 0 einschalten</translation>
    </message>
    <message>
        <source>Enable #-Sum</source>
        <translation>#-Summe einschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Excluded channel for live data calculation (from left side of &amp;quot;no shift&amp;quot; view).&lt;/p&gt;&lt;p&gt;Press &amp;lt;Recalculate&amp;gt; on change!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ausgeschlossene Kanäle der Live-Berechnung (von links in der Ansicht &amp;quot;Keine Verschiebung&amp;quot;).&lt;/p&gt;&lt;p&gt;Nach einer Änderung &amp;lt;Neu berechnen&amp;gt; drücken!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Excluded channel for live data calculation (from right side of &amp;quot;no shift&amp;quot; view).&lt;/p&gt;&lt;p&gt;Press &amp;lt;Recalculate&amp;gt; on change!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ausgeschlossene Kanäle der Live-Berechnung (von rechts in der Ansicht &amp;quot;Keine Verschiebung&amp;quot;).&lt;/p&gt;&lt;p&gt;Nach einer Änderung &amp;lt;Neu berechnen&amp;gt; drücken!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Low Velocity Threshold</source>
        <translation>Schwelle niedrige Geschwindigkeit</translation>
    </message>
    <message>
        <source>Enable Mode</source>
        <translation>Modalwert einschalten</translation>
    </message>
    <message>
        <source>Enable Max Velocity</source>
        <translation>Max. Geschwindigkeit einschalten</translation>
    </message>
    <message>
        <source>Enable Median Velocity</source>
        <translation>Median-Geschwindigkeit einschalten</translation>
    </message>
    <message>
        <source>Velocity Source</source>
        <translation>Quelle der Geschwindigkeit</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Excluded channel for live velocity calculation (from left side of &amp;quot;no shift&amp;quot; view).&lt;/p&gt;&lt;p&gt;Press &amp;lt;Recalculate&amp;gt; on change!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ausgeschlossene Kanäle der Live-Geschwindigkeit (von links in der Ansicht &amp;quot;Keine Verschiebung&amp;quot;).&lt;/p&gt;&lt;p&gt;Nach einer Änderung &amp;lt;Neu berechnen&amp;gt; drücken!&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;live data: sum of RG from normalised data minus 1&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Live-Daten: Summe der Entfernungstore aus den normierten Daten minus 1&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&amp;Live</source>
        <translation>&amp;Live</translation>
    </message>
    <message>
        <source>Lo&amp;g</source>
        <translation>&amp;Protokoll</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sum of RG per RG from normalized frame&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Summe je Entfernungstor aus dem normierten Frame&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&amp;RG Sum</source>
        <translation>&amp;ET-Summe</translation>
    </message>
    <message>
        <source>Sum over values for each rangegate within given range</source>
        <translation>Summe der Werte je Entfernungstor im gewählten Bereich</translation>
    </message>
    <message>
        <source>summation start channel</source>
        <translation>erster Kanal der Summe</translation>
    </message>
    <message>
        <source>Summation last channel</source>
        <translation>Letzter Kanal der Summe</translation>
    </message>
    <message>
        <source>&amp;Computed</source>
        <translation>&amp;Berechnet</translation>
    </message>
    <message>
        <source>%1 Frames dropped!</source>
        <translation>%1 Frames verworfen!</translation>
    </message>
    <message>
        <source>No data from the radar since %1</source>
        <translation>Keine Daten vom Radar seit %1</translation>
    </message>
    <message>
        <source>Data from the radar again at %1, after %2 s of silence</source>
        <translation>Wieder Daten vom Radar um %1, nach %2 s Stille</translation>
    </message>
    <message>
        <source>the radar closed the connection</source>
        <translation>das Radar hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>Link to the radar lost at %1: %2</source>
        <translation>Verbindung zum Radar verloren um %1: %2</translation>
    </message>
    <message>
        <source>No link to the radar at %1: %2</source>
        <translation>Keine Verbindung zum Radar um %1: %2</translation>
    </message>
    <message>
        <source>Frames kept: %1, %2 of %3 files read. Play or Next Batch to go on</source>
        <translation>Behaltene Frames: %1, %2 von %3 Dateien gelesen. Weiter mit „Abspielen“ oder „Weiter um Schrittweite“</translation>
    </message>
    <message>
        <source>%p% of %1 files</source>
        <translation>%p% von %1 Dateien</translation>
    </message>
    <message>
        <source>%1 of %2 files read</source>
        <translation>%1 von %2 Dateien gelesen</translation>
    </message>
    <message>
        <source>Task %1 finished succesfully!</source>
        <translation>Aufgabe %1 erfolgreich beendet!</translation>
    </message>
    <message>
        <source>Task %1 aborted on user request!</source>
        <translation>Aufgabe %1 auf Wunsch des Benutzers abgebrochen!</translation>
    </message>
    <message>
        <source>Task %1 finished with error &apos;%2&apos;</source>
        <translation>Aufgabe %1 mit Fehler &apos;%2&apos; beendet</translation>
    </message>
    <message>
        <source>Timezone</source>
        <translation>Zeitzone</translation>
    </message>
    <message>
        <source>Display times with offset (h)</source>
        <translation>Zeiten mit Versatz anzeigen (h)</translation>
    </message>
    <message>
        <source>Saving: %p%</source>
        <translation>Speichern: %p%</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Speicher</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Show Legend</source>
        <translation>Legende zeigen</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>Details zeigen</translation>
    </message>
    <message>
        <source>Show Live</source>
        <translation>Live zeigen</translation>
    </message>
    <message>
        <source>Show Sum of Rangegates</source>
        <translation>Summe der Entfernungstore zeigen</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll zeigen</translation>
    </message>
    <message>
        <source>Show Alarm Parameters</source>
        <translation>Alarmparameter zeigen</translation>
    </message>
    <message>
        <source>Show Computed Parameters</source>
        <translation>Berechnete Werte zeigen</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>Original Filtered</source>
        <translation>Original gefiltert</translation>
    </message>
    <message>
        <source>Avalanche Normalized</source>
        <translation>Lawine normiert</translation>
    </message>
    <message>
        <source>Avalanche Background</source>
        <translation>Lawine Hintergrund</translation>
    </message>
    <message>
        <source>Live Half Sym</source>
        <translation>Live halb symmetrisch</translation>
    </message>
    <message>
        <source>Frame</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>Rangegates</source>
        <translation>Entfernungstore</translation>
    </message>
    <message>
        <source>Velocities</source>
        <translation>Geschwindigkeiten</translation>
    </message>
    <message>
        <source>No Shift</source>
        <translation>Keine Verschiebung</translation>
    </message>
    <message>
        <source>To Right</source>
        <translation>Nach rechts</translation>
    </message>
    <message>
        <source>To Middle</source>
        <translation>Zur Mitte</translation>
    </message>
    <message>
        <source>#-Sum</source>
        <translation>#-Summe</translation>
    </message>
    <message>
        <source>Channel0</source>
        <translation>Kanal 0</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modalwert</translation>
    </message>
    <message>
        <source>Max Velocity</source>
        <translation>Max. Geschwindigkeit</translation>
    </message>
    <message>
        <source>Median Velocity</source>
        <translation>Median-Geschwindigkeit</translation>
    </message>
    <message>
        <source>Raw</source>
        <translation>Roh</translation>
    </message>
    <message>
        <source>Normalized</source>
        <translation>Normiert</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Ereignis</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Memory limits the frames held to %1</source>
        <translation>Der Speicher begrenzt die gehaltenen Frames auf %1</translation>
    </message>
    <message>
        <source>Recording not started: the stream has ended</source>
        <translation>Aufnahme nicht gestartet: der Datenstrom ist beendet</translation>
    </message>
    <message>
        <source>Settings not saved</source>
        <translation>Einstellungen nicht gespeichert</translation>
    </message>
    <message>
        <source>The settings could not be written to &quot;%1&quot;.</source>
        <translation>Die Einstellungen konnten nicht nach „%1“ geschrieben werden.</translation>
    </message>
    <message>
        <source>The window layout, the options and the parameters of this session are lost.</source>
        <translation>Fensteranordnung, Optionen und Parameter dieser Sitzung gehen verloren.</translation>
    </message>
    <message>
        <source>Delete files as necessary?
Oldest files first.
Currently available: %1% of %2</source>
        <translation>Dateien nach Bedarf löschen?
Älteste Dateien zuerst.
Zurzeit frei: %1% von %2</translation>
    </message>
    <message>
        <source>Minimal free disk space (%3%) reached!
Continue recording?
Currently available: %1% of %2</source>
        <translation>Minimaler freier Speicherplatz (%3%) erreicht!
Aufzeichnung fortsetzen?
Zurzeit frei: %1% von %2</translation>
    </message>
    <message>
        <source>Row %1 of %2 frames exported to %3</source>
        <translation>Zeile %1 von %2 Frames exportiert nach %3</translation>
    </message>
    <message>
        <source>Open failed! (%1: %2)</source>
        <translation>Öffnen fehlgeschlagen! (%1: %2)</translation>
    </message>
    <message>
        <source>Write failed! (%1: %2)</source>
        <translation>Schreiben fehlgeschlagen! (%1: %2)</translation>
    </message>
    <message>
        <source>%1 frames saved to %2</source>
        <translation>%1 Frames gespeichert in %2</translation>
    </message>
    <message>
        <source>Fr: %1 (%2 %5, dt: %4 s) Source: %3</source>
        <translation>Fr: %1 (%2 %5, dt: %4 s) Quelle: %3</translation>
    </message>
    <message>
        <source>View paused, %1 kept; all evaluated and recorded. Play to follow it again</source>
        <translation>Angehalten, %1 behalten; alle ausgewertet und aufgezeichnet. „Abspielen“ folgt wieder</translation>
    </message>
    <message>
        <source>View paused, %1 kept; all evaluated. Play to follow it again</source>
        <translation>Angehalten, %1 behalten; alle ausgewertet. „Abspielen“ folgt wieder</translation>
    </message>
    <message>
        <source>AV0-%1 ALARM ON at %2 (frame %3) while the view is paused</source>
        <translation>AV0-%1 ALARM EIN um %2 (Frame %3) bei angehaltener Ansicht</translation>
    </message>
    <message>
        <source>%1 frames not evaluated</source>
        <translation>%1 Frames nicht ausgewertet</translation>
    </message>
    <message>
        <source>%1 frames not recorded</source>
        <translation>%1 Frames nicht aufgezeichnet</translation>
    </message>
    <message>
        <source>%1 frames not processed</source>
        <translation>%1 Frames nicht verarbeitet</translation>
    </message>
    <message>
        <source>The stream went on faster than this part of the program could take it while the view was paused</source>
        <translation>Der Datenstrom lief schneller weiter, als dieser Teil des Programms ihn bei angehaltener Ansicht aufnehmen konnte</translation>
    </message>
</context>
</TS>
